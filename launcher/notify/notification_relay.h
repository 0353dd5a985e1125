#pragma once

#include <string>
#include <string_view>

#include "launcher/notify/notification_service.h"

// The relay: signal -> decode -> the service's bounded queue -> Notify.
// Brackwell::setupNotificationRelay and Brackwell::postNotification
// (launcher/brackwell.h) are its two operations.

namespace launcher::notify {

inline constexpr std::string_view kPostNotificationName = "com.zephrane.postNotification";
inline constexpr std::string_view kDecodeFailureLine = "Failed to decode notification payload\n";

/// The line written when the service did not show a notification.
std::string notificationErrorLine(const notify::NotificationError& error);

/// Waits until the bus has confirmed what setupNotificationRelay asked of
/// it (within the bus's set-up bound): setupNotificationRelay only sends it,
/// so that the bus answers while the factory is looked for. Called once
/// that search has returned, before its result is acted on.
void completeNotificationRelaySetUp();

/// How the client shows itself on its notifications: the bundle that holds
/// the running executable, its identity and its icon; `fallbackIdentifier`
/// stands in for a bundle without an identifier of its own.
notify::NotifyingApplication notifyingApplication(std::string_view fallbackIdentifier);

}  // namespace launcher::notify
