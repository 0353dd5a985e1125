#include <gio/gio.h>

#include <string>
#include <vector>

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
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (!client.desktopEntry.empty()) {
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(client.desktopEntry.c_str()));
  }
  // A service that is missing or refuses leaves the log lines as the record.
  g_autoptr(GVariant) capabilities = g_dbus_connection_call_sync(
      connection, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
      G_DBUS_CALL_FLAGS_NONE, kNotifyTimeoutMs, nullptr, nullptr);
  if (!capabilities) return;
  g_auto(GStrv) names = nullptr;
  g_variant_get(capabilities, "(^as)", &names);
  common::open_failure::Message shown = common::open_failure::forService(
      message, std::vector<std::string>(names, names + g_strv_length(names)));
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "Notify",
      g_variant_new("(susssasa{sv}i)", client.name.c_str(), 0u, client.icon.c_str(),
                    shown.summary.c_str(), shown.body.c_str(), &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kNotifyTimeoutMs, nullptr, nullptr);
  (void)reply;  // the notification's id is of no use here; the reply is freed on return
}

}  // namespace fernwatch
