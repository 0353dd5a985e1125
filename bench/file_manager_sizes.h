#pragma once

#include <gio/gio.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

/// One file manager's run of the right-click benchmark (file_manager_sizes.cc).
struct SizesRun {
  std::string program;  // "nautilus", "nemo", "caja"
  int runs = 5;         // events per row
  int idleSeconds = 0;  // the wait after the extensions' processes ended (0: half a second)
  /// The bus name and object path of `pid`'s application, or none.
  std::function<std::optional<std::pair<std::string, std::string>>(GDBusConnection*, pid_t)>
      applicationOf;
};

/// Runs the rows with `clients` registered clients; false when the desktop
/// could not be set up (said on standard error).
bool benchSizes(const SizesRun& run, int clients);
