// The notification relay: notifications posted as "com.zephrane.postNotification"
// become notifications of this application, one way: signal -> decode ->
// the service's bounded queue -> Notify.
#include "launcher/notify/notification_relay.h"

#include "common/log.h"
#include "launcher/brackwell.h"
#include "launcher/child_launch.h"
#include "launcher/diagnostics.h"
#include "launcher/notify/notification_icon.h"
#include "launcher/notify/posted_notifications.h"

namespace brackwell {

std::string notificationErrorLine(const notify::NotificationError& error) {
  return "Notification error: " + platform::escapedForLog(error.description) + "\n";
}

}  // namespace brackwell

void Brackwell::setupNotificationRelay() {
  // The application is the bundle that holds the running executable.
  platform::FileURL bundleURL =
      platform::Bundle::runningExecutableBundleURL().value_or(platform::FileURL::fromPath(""));
  auto bundle = platform::Bundle::atURL(bundleURL);
  auto identity =
      platform::applicationIdentity(bundleURL, bundle, brackwell::kFallbackBundleIdentifier);
  // The icon's name comes with the dictionary already read; the files are
  // looked for when the first notification goes out.
  std::optional<std::string> iconFile;
  if (const platform::PlistValue* value =
          bundle ? bundle->objectForInfoDictionaryKey("CFBundleIconFile") : nullptr) {
    if (value->asString()) iconFile = *value->asString();
  }
  std::string identifier = identity.desktopEntry;
  brackwell::notify::startNotificationService(
      std::move(identity), [bundlePath = bundleURL.path(), iconFile, identifier] {
        return brackwell::lookUpNotificationIcon(bundlePath, iconFile, identifier);
      });
  brackwell::notify::observePostedNotifications(
      brackwell::kPostNotificationName, [](const std::optional<std::string>& object) {
        auto payload = brackwell::decodeNotificationPayload(object);
        if (!payload) {
          brackwell::writeToStandardError(brackwell::kDecodeFailureLine);
          return;
        }
        Brackwell::postNotification(std::move(*payload));
      });
}

void Brackwell::postNotification(brackwell::NotificationPayload payload) {
  brackwell::notify::postThroughNotificationService(
      std::move(payload), [](const std::optional<brackwell::notify::NotificationError>& error) {
        if (error) brackwell::writeToStandardError(brackwell::notificationErrorLine(*error));
      });
}
