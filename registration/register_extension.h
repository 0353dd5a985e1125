#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "registration/user_files.h"

// What registering a client bundle adds for its Finder extension
// (<client>/Contents/PlugIns/FinderSync.appex): the D-Bus activation file that
// starts the extension process under the extension bundle's identifier, and a
// Thunar custom action that plays the extension's toolbar item. Both carry a
// mark of the client bundle they were written for; a file without it is
// another program's and is never overwritten or removed.
namespace registration {

/// What registration needs to know of one extension bundle.
struct Extension {
  std::string identifier;  // the bundle identifier, a valid bus name
  std::string executable;  // absolute path of its main executable
  std::string toolbarName;
  std::string toolbarToolTip;
  /// The scheme its open action hands folders to, as configured (its first URL scheme).
  std::optional<std::string> urlScheme = std::nullopt;
};

/// A client without an extension bundle.
struct NoExtension {};
/// An extension bundle that cannot be registered, and why.
struct UnusableExtension {
  std::string why;
};

/// What a client bundle holds of a Finder extension.
using FoundExtension = std::variant<NoExtension, Extension, UnusableExtension>;

/// The extension bundle inside `clientBundle`. Names and paths must be UTF-8
/// without control characters: the files they go into cannot hold anything else.
FoundExtension extensionOfClient(const std::string& clientBundle);

/// `text` quoted for a shell-style command line (single quotes).
std::string shellQuote(std::string_view text);
/// `text` with the five XML special characters written as entities.
std::string xmlEscape(std::string_view text);
/// `text` with Thunar's field-code character written as "%%", so that Thunar
/// expands nothing in it (it expands field codes inside quotes too).
std::string thunarLiteral(std::string_view text);
/// `text` as one argument of an activation file's Exec as dbus-daemon reads
/// it: in double quotes with `"`, `\`, `$` and backquote escaped by a
/// backslash (its shell-like splitting), then key-file escaped (its reading of
/// the value turns "\\" into "\").
std::string activationExecArgument(std::string_view text);

/// The name of the activation file of the extension `identifier`: "<identifier>.service".
std::string activationFileName(std::string_view identifier);
/// The activation file: Name, Exec (the executable with --serve), the marker
/// and the client bundle it was written for.
std::string activationFileText(const Extension& extension, const std::string& clientBundle);

/// The unique id of the extension's Thunar action.
std::string thunarActionId(std::string_view identifier);
/// The extension's Thunar action: one <action> element, no final newline.
std::string thunarAction(const Extension& extension);

/// Where the per-user files go, from HOME and the XDG variables.
struct Places {
  std::string activationFolder;  // ${XDG_DATA_HOME:-~/.local/share}/dbus-1/services
  std::string thunarActions;     // ${XDG_CONFIG_HOME:-~/.config}/Thunar/uca.xml
  /// The system's actions that Thunar shows while the user has none: the first
  /// Thunar/uca.xml in ${XDG_CONFIG_DIRS:-/etc/xdg}; "" for none. A first
  /// registration starts the user's file from it, as Thunar's first edit does,
  /// and removal gives a file that holds just that again back (removed).
  std::string systemActions = "";
};
Places placesFromEnvironment();

/// What registering the extension of `clientBundle` (an absolute path without
/// links), `found` there by extensionOfClient, changes: its activation file and
/// Thunar action written, those of an earlier identifier of the same bundle
/// removed. Or the one line why nothing may be written: a name that no file can
/// hold safely, an activation file that another program owns, a file that
/// cannot be read.
std::variant<registration::Plan, std::string> planRegistration(const std::string& clientBundle,
                                                               const FoundExtension& found,
                                                               const Places& places);
/// What removing what was registered for `clientBundle` changes (the bundle
/// need not exist any more): every activation file marked with its path and
/// their Thunar actions. Or the one line why nothing may be changed.
std::variant<registration::Plan, std::string> planRemoval(const std::string& clientBundle,
                                                          const Places& places);

/// The file managers' action files (Dolphin, PCManFM-Qt) for `clientBundle`,
/// made to follow a registration (written for its `extension`, or removed when
/// it has none) or a removal (`extension` null), after the plan has been
/// carried out and under the same lock.
common::Problems followActionFiles(const std::string& clientBundle, const Places& places,
                                   const Extension* extension);

/// planRegistration and its changes made, under the registration's lock (on
/// the folder above Thunar's).
common::Problems registerExtension(const std::string& clientBundle, const Places& places);
/// The same for planRemoval.
common::Problems unregisterExtension(const std::string& clientBundle, const Places& places);

/// The identifiers of the activation files in `folder` marked as written for
/// `clientBundle`. Files that cannot be read are passed over, each with a line in `skipped`.
std::vector<std::string> activationFilesServing(const std::string& folder,
                                                const std::string& clientBundle,
                                                std::vector<std::string>* skipped = nullptr);

}  // namespace registration
