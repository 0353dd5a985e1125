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
#include "launcher/system/session_bus_linux.h"

namespace brackwell {

std::string notificationErrorLine(const notify::NotificationError& error) {
  return "Notification error: " + platform::escapedForLog(error.description) + "\n";
}

void completeNotificationRelaySetUp() {
  // Without the bus's answer in time the launcher goes on without the relay,
  // saying nothing: the connection is dropped, and nothing else depends on it.
  (void)platform::completeSessionBusSetUp();
}

notify::NotifyingApplication notifyingApplication() {
  // The application is the bundle that holds the running executable.
  platform::AbsolutePath bundleURL =
      platform::Bundle::runningExecutableBundleURL().value_or(platform::AbsolutePath::fromPath(""));
  auto bundle = platform::Bundle::atURL(bundleURL);
  notify::NotifyingApplication application{
      platform::applicationIdentity(bundleURL, bundle, kFallbackBundleIdentifier), ""};
  std::optional<std::string> iconFile;
  if (const platform::PlistValue* value =
          bundle ? bundle->objectForInfoDictionaryKey("CFBundleIconFile") : nullptr) {
    if (value->asString()) iconFile = *value->asString();
  }
  application.icon =
      lookUpNotificationIcon(bundleURL.path(), iconFile, application.identity.desktopEntry);
  return application;
}

}  // namespace brackwell

void Brackwell::setupNotificationRelay() {
  // Looked up when the first notification goes out, so that the start does
  // not pay for it.
  brackwell::notify::startNotificationService(brackwell::notifyingApplication);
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
