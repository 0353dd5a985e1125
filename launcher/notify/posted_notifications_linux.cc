#include <memory>

#include "launcher/notify/posted_notifications.h"
#include "launcher/system/session_bus_linux.h"

namespace brackwell::notify {
namespace {

int onSignal(sd_bus_message* message, void* userdata, sd_bus_error*) {
  auto* handler = static_cast<PostedNotificationHandler*>(userdata);
  std::optional<std::string> object;
  char type = 0;
  const char* text = nullptr;
  if (sd_bus_message_peek_type(message, &type, nullptr) > 0 && type == SD_BUS_TYPE_STRING &&
      sd_bus_message_read_basic(message, type, &text) >= 0) {
    object = std::string(text);
  }
  (*handler)(object);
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

void observePostedNotifications(std::string_view name, PostedNotificationHandler handler) {
  auto signal = signalForNotificationName(name);
  if (!platform::sessionBus().bus || !signal) return;
  const auto& [interface, member] = *signal;
  // The handler lives as long as its match: for the life of the process.
  auto* kept = new PostedNotificationHandler(std::move(handler));
  // The bus confirms the match before this returns, so that every
  // notification posted afterwards is delivered (a child started right
  // afterwards may post at once).
  std::string rule = "type='signal',interface='" + interface + "',member='" + member + "'";
  if (!platform::addMatchDuringSetUp(rule, onSignal, kept)) delete kept;
}

}  // namespace brackwell::notify
