#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/notify/distributed_notifications.h"
#include "launcher/notify/user_notifications.h"

/// The delegate of the user-notification center: has every notification of
/// the application shown as a banner with sound, also in the foreground.
class ShimNotificationDelegate final : public platform::UserNotificationCenterDelegate {
 public:
  /// Answers banner and sound (18) at once, whatever the notification.
  void userNotificationCenterWillPresentNotification(
      platform::UserNotificationCenter& center, const platform::Notification& notification,
      const std::function<void(platform::PresentationOptions)>& completionHandler) override;
  ShimNotificationDelegate() = default;
};

namespace brackwell {

inline constexpr std::string_view kPostNotificationName = "com.zephrane.postNotification";
inline constexpr platform::AuthorizationOptions kRequestedAuthorizationOptions =
    platform::kAuthorizationOptionBadge | platform::kAuthorizationOptionSound |
    platform::kAuthorizationOptionAlert;
inline constexpr platform::PresentationOptions kForegroundPresentationOptions =
    platform::kPresentationOptionBanner | platform::kPresentationOptionSound;
inline constexpr std::string_view kDecodeFailureLine = "Failed to decode notification payload\n";

/// The longest payload decoded; a longer one fails to decode. Notification
/// bubbles show a few lines: this bounds what a flood of payloads can make
/// the launcher hold while the service answers.
inline constexpr size_t kMostPayloadBytes = 64 * 1024;

/// The title and body that a notification payload carries.
struct NotificationPayload {
  std::string title;
  std::string body;
  friend bool operator==(const NotificationPayload&, const NotificationPayload&) = default;
};

/// Decodes a notification's object: a string of at most kMostPayloadBytes
/// bytes holding valid UTF-8 JSON text of
/// an object whose every member value is a string, with "title" and "body"
/// among them. None on any failure.
std::optional<NotificationPayload> decodeNotificationPayload(
    const platform::NotificationObject& object);

enum class AuthorizationDecision { post, requestAuthorization, drop };

/// What the settings handler does for an authorization status.
AuthorizationDecision authorizationDecision(long authorizationStatus);

std::string authorizationErrorLine(const platform::NotificationError& error);
std::string notificationErrorLine(const platform::NotificationError& error);

/// Waits until the bus has confirmed what setupNotificationRelay asked of
/// it (within the bus's set-up bound): setupNotificationRelay only sends it,
/// so that the bus answers while the factory is looked for. Called once
/// that search has returned, before its result is acted on.
void completeNotificationRelaySetUp();

/// How the client shows itself on its notifications: the bundle that holds
/// the running executable, its identity and its icon.
platform::UserNotificationCenter::Application notifyingApplication();

/// The payload handler that relays every arriving notification to `center`.
platform::DistributedNotificationCenter::Block payloadHandler(
    std::shared_ptr<platform::UserNotificationCenter> center);

}  // namespace brackwell
