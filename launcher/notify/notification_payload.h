#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// What a posted notification asks the launcher to show. One struct travels
// from the decoder through the service's queue to the Notify call: a new
// field is a member here, a line of decoding and a line of the call.

namespace launcher::notify {

/// The longest payload decoded; a longer one fails to decode. Notification
/// bubbles show a few lines: this bounds what a flood of payloads can make
/// the launcher hold while the service answers.
inline constexpr size_t kPayloadByteLimit = 64 * 1024;

/// The title and body that a notification payload carries.
struct NotificationPayload {
  std::string title;
  std::string body;
  /// What keeping this payload while it waits for the service costs, in bytes.
  size_t byteCost() const { return title.size() + body.size(); }
  friend bool operator==(const NotificationPayload&, const NotificationPayload&) = default;
};

/// Decodes a notification's object (none when the signal's first argument is
/// not a string): at most kPayloadByteLimit bytes of valid UTF-8 JSON text
/// of an object whose every member value is a string, with "title" and
/// "body" among them. None on any failure; a text over the limit is refused
/// before any of it is copied.
std::optional<NotificationPayload> decodeNotificationPayload(
    std::optional<std::string_view> object);

}  // namespace launcher::notify
