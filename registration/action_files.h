#pragma once

#include <optional>
#include <string>
#include <string_view>

// The action files that registration writes for the file managers that read
// actions from files: a Dolphin service menu (kio/servicemenus) and a
// PCManFM-Qt file-manager action (file-manager/actions). Each offers one
// entry, "Open in <App>", on one folder or file, which runs the extension's
// open action on it. Both are key files, found again by the bundle's path.
namespace registration {

/// What an action file says.
struct ActionSource {
  std::string identifier;  // the extension bundle's identifier
  std::string executable;  // absolute path of the extension's executable
  std::string title;       // the entry's text: "Open in <App>"
  std::string bundlePath;  // the client bundle, by which the file is found again
};

/// The two formats, one folder each.
enum class ActionFormat { dolphinServiceMenu, fileManagerAction };

/// "fernwatch-<identifier>.desktop", the file's name in either folder for
/// the extension `identifier`.
std::string actionFileName(std::string_view identifier);
/// The extension identifier in the action file's name `fileName`; none for
/// a name that is not "fernwatch-<identifier>.desktop".
std::optional<std::string> actionFileIdentifier(std::string_view fileName);

/// The Exec value (key-file escaped): the executable, "open", "--target" and
/// the clicked item (%f), each argument quoted by the Exec rules.
std::string actionExec(const std::string& executable);

/// The whole file of `format` for `source`.
std::string actionFileText(ActionFormat format, const ActionSource& source);

}  // namespace registration
