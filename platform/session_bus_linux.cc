#include "platform/session_bus_linux.h"

namespace platform {

const SessionBus& sessionBus() {
  static const SessionBus bus = [] {
    SessionBus result;
    GError* error = nullptr;
    result.connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (result.connection) {
      // GIO's shared connection raises SIGTERM in the process when the bus
      // goes away; the services the launcher merely uses must never end it.
      g_dbus_connection_set_exit_on_close(result.connection, FALSE);
    } else {
      result.error = error->message;
      g_error_free(error);
    }
    return result;
  }();
  return bus;
}

}  // namespace platform
