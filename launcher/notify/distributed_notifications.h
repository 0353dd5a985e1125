#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

// The distributed notification center: notifications that any process of the
// user posts by name, seen by every process that observes that name.

namespace platform {

/// An object that a notification carries but that is not a string.
struct NonStringObject {
  friend bool operator==(const NonStringObject&, const NonStringObject&) = default;
};

/// A notification's object: none, a string, or something else.
using NotificationObject = std::variant<std::monostate, std::string, NonStringObject>;

struct DistributedNotification {
  std::string name;
  NotificationObject object;
};

class DistributedNotificationCenter {
 public:
  using Block = std::function<void(const DistributedNotification&)>;

  /// The one center of this process.
  static DistributedNotificationCenter& defaultCenter();

  /// From the return on, calls `block` on the main queue for every
  /// notification named `name`, from any sender and with any object, until
  /// the process ends. Must be called on the main thread. Reports nothing:
  /// without a session bus nothing arrives.
  void addObserverForName(std::string_view name, Block block);

 private:
  DistributedNotificationCenter() = default;
};

/// The D-Bus signal (interface, member) that carries notifications named
/// `name`: the name up to its last dot, and the rest. None when these are
/// not a valid interface and member name.
std::optional<std::pair<std::string, std::string>> signalForNotificationName(std::string_view name);

}  // namespace platform
