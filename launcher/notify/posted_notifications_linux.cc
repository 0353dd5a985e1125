#include "common/names.h"
#include "launcher/notify/posted_notifications.h"
#include "launcher/system/session_bus_linux.h"

namespace launcher::notify {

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
  // The match is confirmed before the child starts (the start-up completes
  // the bus's set-up), so that every notification posted afterwards is
  // delivered (a child may post at once). A failure drops the bus: nothing
  // arrives then, which is all there is to handle.
  launcher::system::SignalMatch match{"", "", interface, member, ""};
  (void)launcher::system::addMatchDuringSetUp(
      match, [handler = std::move(handler)](sd_bus_message* signal) {
        handler(launcher::system::firstStringArgument(signal));
      });
}

}  // namespace launcher::notify
