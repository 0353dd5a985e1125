#include "common/open_failure_gdbus.h"

#include <memory>
#include <string>
#include <vector>

namespace common::open_failure {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// A notice on its way, from the capabilities' answer to Notify's.
struct PendingNotice {
  ClientFace client;
  Message message;
  int timeoutMs;
  std::function<void()> done;

  void finish() const {
    if (done) done();
  }
};

void onNotified(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingNotice> notice(static_cast<PendingNotice*>(data));
  // The notification's id is of no use here.
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  notice->finish();
}

void onCapabilities(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingNotice> notice(static_cast<PendingNotice*>(data));
  auto* connection = G_DBUS_CONNECTION(source);
  g_autoptr(GVariant) reply = g_dbus_connection_call_finish(connection, result, nullptr);
  if (!reply) return notice->finish();
  g_auto(GStrv) names = nullptr;
  g_variant_get(reply, "(^as)", &names);
  Message shown =
      forService(notice->message, std::vector<std::string>(names, names + g_strv_length(names)));
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  const ClientFace& client = notice->client;
  if (!client.desktopEntry.empty()) {
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(client.desktopEntry.c_str()));
  }
  int timeoutMs = notice->timeoutMs;
  g_dbus_connection_call(
      connection, kService, kPath, kService, "Notify",
      g_variant_new("(susssasa{sv}i)", client.name.c_str(), 0u, client.icon.c_str(),
                    shown.summary.c_str(), shown.body.c_str(), &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, onNotified,
      notice.release());
}

}  // namespace

void notifyUser(GDBusConnection* connection, const ClientFace& client, const Message& message,
                int timeoutMs, std::function<void()> done) {
  g_dbus_connection_call(connection, kService, kPath, kService, "GetCapabilities", nullptr,
                         G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr,
                         onCapabilities,
                         new PendingNotice{client, message, timeoutMs, std::move(done)});
}

}  // namespace common::open_failure
