#pragma once

#include <optional>
#include <string>
#include <vector>

// The platform's registry of installed applications, on Linux: a desktop
// entry <bundle identifier>.desktop in the user's applications folder, and
// the user's default handlers of URL schemes in mimeapps.list.

namespace platform::registration {

/// The XDG folders that the registry uses, as the environment names them now.
struct Folders {
  std::string dataHome;                 // ${XDG_DATA_HOME:-~/.local/share}
  std::string configHome;               // ${XDG_CONFIG_HOME:-~/.config}
  std::vector<std::string> dataDirs;    // ${XDG_DATA_DIRS:-/usr/local/share:/usr/share}
  std::vector<std::string> configDirs;  // ${XDG_CONFIG_DIRS:-/etc/xdg}
  std::vector<std::string> desktops;    // ${XDG_CURRENT_DESKTOP}, lower-cased
};
Folders currentFolders();

/// Registers the bundle at `path`: writes its desktop entry (replacing the
/// one of an earlier location or identifier of the same bundle), makes it the
/// default handler of each of its URL schemes that has no working default,
/// and refreshes the desktop database. None on success, otherwise the one
/// line that says why; nothing is written when the bundle cannot be
/// registered.
std::optional<std::string> registerBundle(const std::string& path);

/// Removes the desktop entries written for the bundle at `path` (which need
/// not exist any more) and the scheme defaults that name them. None on
/// success, otherwise the one line that says why.
std::optional<std::string> unregisterBundle(const std::string& path);

}  // namespace platform::registration
