// The notification relay: distributed notifications named
// "com.zephrane.postNotification" become user notifications of this
// application. Each arriving notification runs through a one-way chain of
// handlers, each holding its own copies of the center, title and body.
#include "launcher/notify/notification_relay.h"

#include "launcher/brackwell.h"
#include "launcher/child_launch.h"
#include "launcher/diagnostics.h"
#include "launcher/notify/notification_icon.h"
#include "launcher/system/session_bus_linux.h"
#include "launcher/system/uuid.h"

using platform::DistributedNotification;
using platform::NotificationError;
using platform::NotificationSettings;
using platform::UserNotificationCenter;
using CenterRef = std::shared_ptr<UserNotificationCenter>;

std::shared_ptr<ShimNotificationDelegate> notificationDelegate;

void ShimNotificationDelegate::userNotificationCenterWillPresentNotification(
    UserNotificationCenter&, const platform::Notification&,
    const std::function<void(platform::PresentationOptions)>& completionHandler) {
  completionHandler(brackwell::kForegroundPresentationOptions);
}

namespace brackwell {
namespace {

void addCompletion(const std::optional<NotificationError>& error) {
  if (error) writeToStandardError(notificationErrorLine(*error));
}

UserNotificationCenter::AuthorizationHandler authorizationHandler(CenterRef center,
                                                                  std::string title,
                                                                  std::string body) {
  return [center, title, body](bool granted, const std::optional<NotificationError>& error) {
    // The error is reported whatever the answer; a grant still posts.
    if (error) writeToStandardError(authorizationErrorLine(*error));
    if (granted) Brackwell::postNotification(center, title, body);
  };
}

UserNotificationCenter::SettingsHandler settingsHandler(CenterRef center, std::string title,
                                                        std::string body) {
  return [center, title, body](const NotificationSettings& settings) {
    switch (authorizationDecision(settings.authorizationStatus)) {
      case AuthorizationDecision::post:
        Brackwell::postNotification(center, title, body);
        break;
      case AuthorizationDecision::requestAuthorization:
        center->requestAuthorization(kRequestedAuthorizationOptions,
                                     authorizationHandler(center, title, body));
        break;
      case AuthorizationDecision::drop:
        break;
    }
  };
}

}  // namespace

void completeNotificationRelaySetUp() { platform::completeSessionBusSetUp(); }

UserNotificationCenter::Application notifyingApplication() {
  platform::FileURL bundleURL =
      platform::Bundle::runningExecutableBundleURL().value_or(platform::FileURL::fromPath(""));
  auto bundle = platform::Bundle::atURL(bundleURL);
  UserNotificationCenter::Application application{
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

platform::DistributedNotificationCenter::Block payloadHandler(CenterRef center) {
  return [center](const DistributedNotification& notification) {
    auto payload = decodeNotificationPayload(notification.object);
    if (!payload) {
      writeToStandardError(kDecodeFailureLine);
      return;
    }
    center->getNotificationSettings(settingsHandler(center, payload->title, payload->body));
  };
}

}  // namespace brackwell

void Brackwell::setupNotificationRelay() {
  notificationDelegate = std::make_shared<ShimNotificationDelegate>();
  // Looked up when the first notification goes out, so that the start does
  // not pay for it.
  UserNotificationCenter::setApplicationLookUp(brackwell::notifyingApplication);
  CenterRef center = UserNotificationCenter::currentNotificationCenter();
  // The delegate is in place before the first notification can arrive.
  center->setDelegate(notificationDelegate);
  platform::DistributedNotificationCenter::defaultCenter().addObserverForName(
      brackwell::kPostNotificationName, brackwell::payloadHandler(center));
}

void Brackwell::postNotification(const CenterRef& center, const std::string& title,
                                 const std::string& body) {
  platform::NotificationContent content;
  content.title = title;
  content.body = body;
  content.sound = platform::NotificationSound::defaultSound;
  platform::NotificationRequest request{platform::randomUUIDString(), std::move(content)};
  center->addNotificationRequest(std::move(request), brackwell::addCompletion);
}
