#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/application_identity.h"

// The user-notification center: shows notifications under this application's
// name. Its completion handlers run on whatever queue the center chooses.

namespace platform {

/// Authorization statuses, as the center reports them. Any other number can arrive too.
inline constexpr long kAuthorizationStatusNotDetermined = 0;
inline constexpr long kAuthorizationStatusDenied = 1;
inline constexpr long kAuthorizationStatusAuthorized = 2;
inline constexpr long kAuthorizationStatusProvisional = 3;
inline constexpr long kAuthorizationStatusEphemeral = 4;

/// Authorization options: a set of these bits.
using AuthorizationOptions = unsigned;
inline constexpr AuthorizationOptions kAuthorizationOptionBadge = 1;
inline constexpr AuthorizationOptions kAuthorizationOptionSound = 2;
inline constexpr AuthorizationOptions kAuthorizationOptionAlert = 4;

/// Presentation options for a notification shown in the foreground: a set of these bits.
using PresentationOptions = unsigned;
inline constexpr PresentationOptions kPresentationOptionBadge = 1;
inline constexpr PresentationOptions kPresentationOptionSound = 2;
inline constexpr PresentationOptions kPresentationOptionAlert = 4;
inline constexpr PresentationOptions kPresentationOptionList = 8;
inline constexpr PresentationOptions kPresentationOptionBanner = 16;

struct NotificationSettings {
  long authorizationStatus = kAuthorizationStatusNotDetermined;
};

/// An error that the center reports; `description` is its full description.
struct NotificationError {
  std::string description;
  friend bool operator==(const NotificationError&, const NotificationError&) = default;
};

enum class NotificationSound { defaultSound };

/// What a notification shows.
struct NotificationContent {
  std::string title;
  std::string body;
  std::optional<NotificationSound> sound;
  friend bool operator==(const NotificationContent&, const NotificationContent&) = default;
};

/// A request for immediate delivery (there is no trigger).
struct NotificationRequest {
  std::string identifier;
  NotificationContent content;
  friend bool operator==(const NotificationRequest&, const NotificationRequest&) = default;
};

/// A notification about to be presented.
struct Notification {
  NotificationRequest request;
};

class UserNotificationCenter;

/// Told by the center before it presents a notification of this application.
class UserNotificationCenterDelegate {
 public:
  virtual ~UserNotificationCenterDelegate() = default;
  /// Answers how `notification` is presented, by calling `completionHandler` once.
  virtual void userNotificationCenterWillPresentNotification(
      UserNotificationCenter& center, const Notification& notification,
      const std::function<void(PresentationOptions)>& completionHandler) = 0;
};

class UserNotificationCenter {
 public:
  using SettingsHandler = std::function<void(const NotificationSettings&)>;
  using AuthorizationHandler =
      std::function<void(bool granted, const std::optional<NotificationError>& error)>;
  using AddCompletion = std::function<void(const std::optional<NotificationError>& error)>;

  /// This application's center, the same object on every call.
  static std::shared_ptr<UserNotificationCenter> currentNotificationCenter();
  /// How this application names itself to the notification service: what
  /// the caller finds in the application's bundle, and its icon (a theme
  /// icon name or an absolute path; empty for none).
  struct Application {
    ApplicationIdentity identity;
    std::string icon;
  };
  /// How to find the Application: called once, when the first notification
  /// is presented, so that start-up does not pay for it. Handed in before
  /// the first currentNotificationCenter().
  static void setApplicationLookUp(std::function<Application()> lookUp);

  virtual ~UserNotificationCenter() = default;
  /// The center keeps only a weak reference: the caller keeps the delegate alive.
  virtual void setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate) = 0;
  /// Calls `completionHandler` once, later, with the current settings.
  virtual void getNotificationSettings(SettingsHandler completionHandler) = 0;
  /// Asks for authorization where the platform sees fit; calls `completionHandler` once, later.
  virtual void requestAuthorization(AuthorizationOptions options,
                                    AuthorizationHandler completionHandler) = 0;
  /// Schedules `request`; calls `completionHandler` once, later, with the error if it failed.
  virtual void addNotificationRequest(NotificationRequest request,
                                      AddCompletion completionHandler) = 0;
};

}  // namespace platform
