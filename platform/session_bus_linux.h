#pragma once

#include <gio/gio.h>

#include <string>

namespace platform {

/// The process's connection to the session bus, opened on first use.
struct SessionBus {
  /// None when no session bus could be reached; the process keeps its reference.
  GDBusConnection* connection = nullptr;
  /// Why there is no connection.
  std::string error;
};

/// The session bus, connected once per process. A bus that goes away later
/// never ends the process.
const SessionBus& sessionBus();

}  // namespace platform
