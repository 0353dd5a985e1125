// Distributed notifications as D-Bus signals on the session bus: a
// notification named "a.b.c" is the signal of interface "a.b", member "c",
// any object path, any sender; its first argument is the object.
#include <gio/gio.h>

#include <memory>

#include "platform/distributed_notifications.h"
#include "platform/session_bus_linux.h"

namespace platform {
namespace {

struct Observation {
  std::string name;
  DistributedNotificationCenter::Block block;
};

void onSignal(GDBusConnection*, const char*, const char*, const char*, const char*,
              GVariant* parameters, gpointer userData) {
  auto* observation = static_cast<Observation*>(userData);
  DistributedNotification notification{observation->name, std::monostate{}};
  if (g_variant_n_children(parameters) > 0) {
    GVariant* first = g_variant_get_child_value(parameters, 0);
    if (g_variant_is_of_type(first, G_VARIANT_TYPE_STRING)) {
      notification.object = std::string(g_variant_get_string(first, nullptr));
    } else {
      notification.object = NonStringObject{};
    }
    g_variant_unref(first);
  }
  observation->block(notification);
}

}  // namespace

std::optional<std::pair<std::string, std::string>> signalForNotificationName(
    std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string interface(name.substr(0, dot));
  std::string member(name.substr(dot + 1));
  if (!g_dbus_is_interface_name(interface.c_str()) || !g_dbus_is_member_name(member.c_str())) {
    return std::nullopt;
  }
  return std::pair{std::move(interface), std::move(member)};
}

DistributedNotificationCenter& DistributedNotificationCenter::defaultCenter() {
  static DistributedNotificationCenter center;
  return center;
}

void DistributedNotificationCenter::addObserverForName(std::string_view name, Block block) {
  GDBusConnection* bus = sessionBus().connection;
  auto signal = signalForNotificationName(name);
  if (!bus || !signal) return;
  const auto& [interface, member] = *signal;

  // The subscription is made on the main thread, so the signals are
  // dispatched on the default main context: the main queue.
  auto* observation = new Observation{std::string(name), std::move(block)};
  g_dbus_connection_signal_subscribe(bus, nullptr, interface.c_str(), member.c_str(), nullptr,
                                     nullptr, G_DBUS_SIGNAL_FLAGS_NO_MATCH_RULE, onSignal,
                                     observation,
                                     [](gpointer data) { delete static_cast<Observation*>(data); });

  // The match rule is added with a call that waits for the bus's answer, so
  // that every notification posted after this returns is delivered (a child
  // started right afterwards may post at once).
  std::string rule = "type='signal',interface='" + interface + "',member='" + member + "'";
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch",
      g_variant_new("(s)", rule.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
}

}  // namespace platform
