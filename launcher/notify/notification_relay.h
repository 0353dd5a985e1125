#pragma once

#include <string>
#include <string_view>

#include "launcher/notify/notification_service.h"

// The relay: signal -> decode -> the service's bounded queue -> Notify.
// Brackwell::setupNotificationRelay and Brackwell::postNotification
// (launcher/brackwell.h) are its two operations.

namespace brackwell {

inline constexpr std::string_view kPostNotificationName = "com.zephrane.postNotification";
inline constexpr std::string_view kDecodeFailureLine = "Failed to decode notification payload\n";

/// The line written when the service did not show a notification.
std::string notificationErrorLine(const notify::NotificationError& error);

}  // namespace brackwell
