#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/problems.h"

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

/// "fernwatch-<identifier>.desktop", the file's name in either folder.
std::string actionFileName(const ActionSource& source);

/// The Exec value (key-file escaped): the executable, "open", "--target" and
/// the clicked item (%f), each argument quoted by the Exec rules.
std::string actionExec(const std::string& executable);

/// The whole file of `format` for `source`.
std::string actionFileText(ActionFormat format, const ActionSource& source);

/// The folders the two formats are read from, for the per-user data folder
/// (${XDG_DATA_HOME:-~/.local/share}).
struct ActionFolders {
  std::string dolphin;      // <data>/kio/servicemenus
  std::string fileManager;  // <data>/file-manager/actions
};
ActionFolders actionFoldersIn(const std::string& dataHome);

/// Why the action file at `path` may not be written for `bundlePath`: the
/// line that refuses it ("<path> belongs to …; it is left as it is"), or
/// why it cannot be read; none when there is no file or it is ours (marked
/// for that bundle, or for a bundle that is no longer there).
std::optional<std::string> actionFileOwner(const std::string& path, const std::string& bundlePath);

/// Writes both files for `source` (the service menu executable, as Dolphin
/// requires of one in the user's folder) and removes any other file that
/// either folder holds for the same bundle. A file of another program's
/// where one would go stays, and is the problem.
common::Problems writeActionFiles(const ActionSource& source, const ActionFolders& folders);

/// Removes every action file in the two folders written for `bundlePath`.
common::Problems removeActionFiles(const std::string& bundlePath, const ActionFolders& folders);

/// What bundle-register adds and -u takes back for the extension of a client:
/// both files, in the data folder that holds `activationFolder`
/// (<data>/dbus-1/services).
struct Extension;
common::Problems registerActionFiles(const Extension& extension, const std::string& clientBundle,
                                     const std::string& activationFolder);
common::Problems unregisterActionFiles(const std::string& clientBundle,
                                       const std::string& activationFolder);

/// The files in `folder` that carry our marker and name `bundlePath`.
std::vector<std::string> actionFilesFor(const std::string& folder, const std::string& bundlePath);

}  // namespace registration
