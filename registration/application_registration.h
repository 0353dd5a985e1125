#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/problems.h"

// The platform's registry of installed applications, on Linux: a desktop
// entry <bundle identifier>.desktop in the user's applications folder, and
// the user's default handlers of URL schemes in mimeapps.list.

namespace registration {

/// The XDG folders that the registry uses, as the environment names them now.
struct Folders {
  std::string dataHome;                 // ${XDG_DATA_HOME:-~/.local/share}
  std::string configHome;               // ${XDG_CONFIG_HOME:-~/.config}
  std::vector<std::string> dataDirs;    // ${XDG_DATA_DIRS:-/usr/local/share:/usr/share}
  std::vector<std::string> configDirs;  // ${XDG_CONFIG_DIRS:-/etc/xdg}
  std::vector<std::string> desktops;    // ${XDG_CURRENT_DESKTOP}, lower-cased
};
Folders currentFolders();

/// What one registration or removal came to: why it failed, if it did
/// (nothing was changed for the bundle then, unless writing itself failed),
/// and the warnings for the user (files passed over, schemes left to
/// the application that handles them).
struct Outcome {
  /// Why it failed; ok() when it did not.
  common::Problems problems;
  std::vector<std::string> warnings;
  /// What was done, for the user: "registered (URL schemes: a, b)",
  /// "already registered", "removed"; empty on failure.
  std::string done;
};

/// Registers the bundle at `path`, holding the registration's lock: writes
/// its desktop entry (replacing the one of an earlier location or identifier
/// of the same bundle), makes it the default handler of each of its URL
/// schemes that no installed application handles yet, writes its extension's
/// activation file and Thunar action, and refreshes the desktop database.
/// Nothing is written when any of it cannot be written safely: a name or path
/// that its file cannot hold, an identifier of an installed application, a
/// file of another program's where ours would go, a file that cannot be read.
Outcome registerBundle(const std::string& path);

/// Removes, holding the lock, the desktop entries and activation files marked
/// as written for the bundle at `path` (which need not exist any more), the
/// scheme defaults that name them and their Thunar actions.
Outcome unregisterBundle(const std::string& path);

}  // namespace registration
