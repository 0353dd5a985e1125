// The notification relay: notifications posted as "com.zephrane.postNotification"
// become notifications of this application, one way: signal -> decode ->
// the service's bounded queue -> Notify.
#include "launcher/notify/notification_relay.h"

#include "common/log.h"
#include "launcher/notify/notification_icon.h"
#include "launcher/notify/posted_notifications.h"
#include "launcher/system/session_bus_linux.h"

namespace launcher::notify {

std::string notificationErrorLine(const notify::NotificationError& error) {
  return "Notification error: " + common::escapedForLog(error.description) + "\n";
}

void completeNotificationRelaySetUp() {
  // Without the bus's answer in time the launcher goes on without the relay,
  // saying nothing: the connection is dropped, and nothing else depends on it.
  (void)launcher::system::completeSessionBusSetUp();
}

notify::NotifyingApplication notifyingApplication(std::string_view fallbackIdentifier) {
  // The application is the bundle the launcher was started in (element 0).
  common::AbsolutePath bundleURL =
      common::Bundle::startPathBundleURL().value_or(common::AbsolutePath::fromPath(""));
  auto bundle = common::Bundle::atURL(bundleURL);
  notify::NotifyingApplication application{
      common::applicationIdentity(bundleURL, bundle, fallbackIdentifier), ""};
  std::optional<std::string> iconFile;
  if (const common::PlistValue* value =
          bundle ? bundle->objectForInfoDictionaryKey("CFBundleIconFile") : nullptr) {
    if (value->asString()) iconFile = *value->asString();
  }
  application.icon =
      lookUpNotificationIcon(bundleURL.path(), iconFile, application.identity.desktopEntry);
  return application;
}

}  // namespace launcher::notify
