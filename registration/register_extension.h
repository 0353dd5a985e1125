#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What registering a client bundle adds for its Finder extension
// (<client>/Contents/PlugIns/FinderSync.appex): the D-Bus activation file that
// starts the extension process under the extension bundle's identifier, and a
// Thunar custom action that plays the extension's toolbar item.
namespace register_extension {

/// What registration needs to know of one extension bundle.
struct Extension {
  std::string identifier;  // the bundle identifier, a valid bus name
  std::string executable;  // absolute path of its main executable
  std::string toolbarName;
  std::string toolbarToolTip;
};

/// The extension bundle inside `clientBundle`, or none when there is none or
/// it cannot be registered; `problem` then says why (empty when the client
/// simply has no extension).
std::optional<Extension> extensionOfClient(const std::string& clientBundle, std::string& problem);

/// `text` quoted for a shell-style command line (single quotes).
std::string shellQuote(std::string_view text);
/// `text` with the five XML special characters written as entities.
std::string xmlEscape(std::string_view text);

/// The activation file's name: "<identifier>.service".
std::string activationFileName(const Extension& extension);
/// The activation file: Name, Exec (the executable with --serve) and the marker.
std::string activationFileText(const Extension& extension);

/// The unique id of the extension's Thunar action.
std::string thunarActionId(const Extension& extension);
/// The extension's Thunar action: one <action> element, no final newline.
std::string thunarAction(const Extension& extension);
/// `existing` (the text of uca.xml, none when there is no file) with the
/// action whose unique id is `id` replaced by `action`, or added before the
/// closing </actions>. Everything else stays byte for byte. None when
/// `existing` has no </actions> to add to.
std::optional<std::string> mergeThunarAction(const std::optional<std::string>& existing,
                                             std::string_view id, std::string_view action);
/// `existing` without the actions whose unique id is `id` (and the newline
/// after each); everything else byte for byte.
std::string removeThunarAction(const std::string& existing, std::string_view id);

/// Where the per-user files go, from HOME and the XDG variables.
struct Places {
  std::string activationFolder;  // ${XDG_DATA_HOME:-~/.local/share}/dbus-1/services
  std::string thunarActions;     // ${XDG_CONFIG_HOME:-~/.config}/Thunar/uca.xml
};
Places placesFromEnvironment();

/// Registers the extension of `clientBundle`: writes its activation file and
/// merges its Thunar action, each file written whole to a temporary file and
/// renamed. A client without an extension is left alone. Gives the problems,
/// one line each, empty when all went well.
std::string registerExtension(const std::string& clientBundle, const Places& places);
/// Removes what registerExtension added for `clientBundle`. For a bundle that
/// is gone, the marked activation files that run an extension inside it say what.
std::string unregisterExtension(const std::string& clientBundle, const Places& places);
/// The identifiers of the marked activation files in `folder` that run an
/// executable inside `clientBundle`'s extension bundle.
std::vector<std::string> activationFilesServing(const std::string& folder,
                                                const std::string& clientBundle);

/// Writes `contents` to `path` through a temporary file in the same folder
/// and a rename, creating the folders. Gives the error text, or "".
std::string writeFileAtomically(const std::string& path, std::string_view contents);

}  // namespace register_extension
