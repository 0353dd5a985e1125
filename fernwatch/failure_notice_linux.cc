#include <gio/gio.h>

#include "common/open_failure_gdbus.h"
#include "fernwatch/failure_notice.h"

namespace fernwatch {

namespace {

// The service answers at once; one that does not must not hold the file
// manager's action for long.
constexpr int kNotifyTimeoutMs = 5000;

}  // namespace

void showFailureNotice(const common::open_failure::ClientFace& client,
                       const common::open_failure::Message& message) {
  g_autoptr(GDBusConnection) connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!connection) return;
  // The calls are answered in a context of this call's own, so that nothing
  // else of the process runs while it waits.
  g_autoptr(GMainContext) context = g_main_context_new();
  g_main_context_push_thread_default(context);
  bool finished = false;
  // A service that is missing or refuses leaves the log lines as the record.
  common::open_failure::notifyUser(connection, client, message, kNotifyTimeoutMs,
                                   [&finished] { finished = true; });
  while (!finished) g_main_context_iteration(context, TRUE);
  g_main_context_pop_thread_default(context);
}

}  // namespace fernwatch
