#include <list>

#include "common/names.h"
#include "launcher/notify/posted_notifications.h"
#include "launcher/system/session_bus_linux.h"

namespace launcher::notify {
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

}  // namespace

std::optional<std::pair<std::string, std::string>> signalForNotificationName(
    std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string interface(name.substr(0, dot));
  std::string member(name.substr(dot + 1));
  if (!common::names::isValidInterfaceName(interface) ||
      !common::names::isValidMemberName(member)) {
    return std::nullopt;
  }
  return std::pair{std::move(interface), std::move(member)};
}

void observePostedNotifications(std::string_view name, PostedNotificationHandler handler) {
  auto signal = signalForNotificationName(name);
  if (!launcher::system::sessionBus().bus || !signal) return;
  const auto& [interface, member] = *signal;
  // The handler lives as long as its match, for the life of the process,
  // whether or not the bus later confirms it: the process keeps it.
  static std::list<PostedNotificationHandler> handlers;
  handlers.push_back(std::move(handler));
  // The match is confirmed before the child starts (the start-up completes
  // the bus's set-up), so that every notification posted afterwards is
  // delivered (a child may post at once). A failure drops the bus: nothing
  // arrives then, which is all there is to handle.
  std::string rule = "type='signal',interface='" + interface + "',member='" + member + "'";
  (void)launcher::system::addMatchDuringSetUp(rule, onSignal, &handlers.back());
}

}  // namespace launcher::notify
