#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Notifications that any process of the user posts by name, as D-Bus signals
// on the session bus: a notification named "a.b.c" is the signal of
// interface "a.b", member "c", any object path, any sender; its first
// argument is the object.

namespace launcher::notify {

/// Called for each posted notification with its object: the signal's first
/// argument when that is a string (a view into the signal, valid during the
/// call), none otherwise.
using PostedNotificationHandler = std::function<void(std::optional<std::string_view> object)>;

/// Calls `handler` on the main queue for every notification named `name`,
/// until the process ends, once the bus has confirmed the match (the
/// start-up completes the bus's set-up before the child starts). Reports
/// nothing: without a session bus nothing arrives.
void observePostedNotifications(std::string_view name, PostedNotificationHandler handler);

/// The D-Bus signal (interface, member) that carries notifications named
/// `name`: the name up to its last dot, and the rest. None when these are
/// not a valid interface and member name.
std::optional<std::pair<std::string, std::string>> signalForNotificationName(std::string_view name);

}  // namespace launcher::notify
