// Distributed notifications as D-Bus signals on the session bus: a
// notification named "a.b.c" is the signal of interface "a.b", member "c",
// any object path, any sender; its first argument is the object.
#include <memory>

#include "launcher/notify/distributed_notifications.h"
#include "launcher/system/session_bus_linux.h"

namespace platform {
namespace {

struct Observation {
  std::string name;
  DistributedNotificationCenter::Block block;
};

int onSignal(sd_bus_message* message, void* userdata, sd_bus_error*) {
  auto* observation = static_cast<Observation*>(userdata);
  DistributedNotification notification{observation->name, std::monostate{}};
  char type = 0;
  if (sd_bus_message_peek_type(message, &type, nullptr) > 0) {
    const char* text = nullptr;
    if (type == SD_BUS_TYPE_STRING && sd_bus_message_read_basic(message, type, &text) >= 0) {
      notification.object = std::string(text);
    } else {
      notification.object = NonStringObject{};
    }
  }
  observation->block(notification);
  return 0;
}

bool isNameElement(std::string_view element) {
  if (element.empty() || (element[0] >= '0' && element[0] <= '9')) return false;
  for (char c : element) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The bus's rules for an interface name: at most 255 characters, two or
// more elements joined by dots, each a letter or '_' then letters, digits or '_'.
bool isInterfaceName(std::string_view name) {
  if (name.size() > 255) return false;
  size_t elements = 0;
  for (size_t start = 0;;) {
    size_t dot = name.find('.', start);
    if (!isNameElement(name.substr(start, dot - start))) return false;
    ++elements;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return elements >= 2;
}

bool isMemberName(std::string_view name) { return name.size() <= 255 && isNameElement(name); }

}  // namespace

std::optional<std::pair<std::string, std::string>> signalForNotificationName(
    std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string interface(name.substr(0, dot));
  std::string member(name.substr(dot + 1));
  if (!isInterfaceName(interface) || !isMemberName(member)) return std::nullopt;
  return std::pair{std::move(interface), std::move(member)};
}

DistributedNotificationCenter& DistributedNotificationCenter::defaultCenter() {
  static DistributedNotificationCenter center;
  return center;
}

void DistributedNotificationCenter::addObserverForName(std::string_view name, Block block) {
  auto signal = signalForNotificationName(name);
  if (!sessionBus().bus || !signal) return;
  const auto& [interface, member] = *signal;
  // The observation lives as long as its match: for the life of the process.
  auto* observation = new Observation{std::string(name), std::move(block)};
  // The match is confirmed before the child starts (the start-up completes
  // the bus's set-up), so that every notification posted afterwards is
  // delivered (a child may post at once).
  std::string rule = "type='signal',interface='" + interface + "',member='" + member + "'";
  if (!addMatchDuringSetUp(rule, onSignal, observation)) delete observation;
}

}  // namespace platform
