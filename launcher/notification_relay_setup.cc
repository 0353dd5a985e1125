// The relay's own operations: notifications posted on the session bus become
// notifications of this application (launcher/notify/ does the work).
#include <optional>
#include <string>
#include <utility>

#include "launcher/brackwell.h"
#include "launcher/child_launch.h"
#include "launcher/notify/notification_relay.h"
#include "launcher/notify/posted_notifications.h"
#include "launcher/system/standard_error.h"

void Brackwell::setupNotificationRelay() {
  // Looked up when the first notification goes out, so that the start does
  // not pay for it.
  launcher::notify::startNotificationService(
      [] { return launcher::notify::notifyingApplication(launcher::kFallbackBundleIdentifier); });
  launcher::notify::observePostedNotifications(
      launcher::notify::kPostNotificationName, [](std::optional<std::string_view> object) {
        auto payload = launcher::notify::decodeNotificationPayload(object);
        if (!payload) {
          launcher::system::standard_error::writeLine(launcher::notify::kDecodeFailureLine);
          return;
        }
        Brackwell::postNotification(std::move(*payload));
      });
}

void Brackwell::postNotification(launcher::notify::NotificationPayload payload) {
  launcher::notify::postThroughNotificationService(
      std::move(payload), [](const std::optional<launcher::notify::NotificationError>& error) {
        if (error)
          launcher::system::standard_error::writeLine(
              launcher::notify::notificationErrorLine(*error));
      });
}
