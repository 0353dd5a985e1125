#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/application_identity.h"
#include "launcher/notify/notification_payload.h"

// The desktop's notification service, org.freedesktop.Notifications on the
// session bus. It has no authorization step and no request identifier: a
// notification is one Notify call, and a refusal arrives as its error.

namespace launcher::notify {

/// A hint value of the kinds used here: text, Boolean or byte.
using HintValue = std::variant<std::string, bool, uint8_t>;

/// The arguments of one Notify call.
struct NotifyArguments {
  std::string appName;
  uint32_t replacesId = 0;
  std::string appIcon;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;
  std::map<std::string, HintValue> hints;
  int32_t expireTimeout = -1;
  friend bool operator==(const NotifyArguments&, const NotifyArguments&) = default;
};

/// The Notify call that shows `payload` as a banner with the default sound,
/// under `identity` (app_name its name, the "desktop-entry" hint its desktop
/// entry) with `appIcon` (a theme icon name or an absolute path; empty for
/// none). The body is escaped when the service reads it as markup
/// (`bodyMarkup`), so that it shows as it stands.
NotifyArguments notifyArguments(const common::ApplicationIdentity& identity,
                                const std::string& appIcon, const NotificationPayload& payload,
                                bool bodyMarkup);

/// Why the service did not show a notification.
struct NotificationError {
  std::string description;
  friend bool operator==(const NotificationError&, const NotificationError&) = default;
};

/// Called once, on the main queue, with the error when the notification was not shown.
using PostCompletion = std::function<void(const std::optional<NotificationError>& error)>;

/// How the client shows itself on its notifications: its identity and its
/// icon (see notifyArguments).
struct NotifyingApplication {
  common::ApplicationIdentity identity;
  std::string icon;
};

/// Starts the client of the service: from the return on it follows the
/// service name's owner (a match sent during the bus's set-up). Once.
/// `lookUp` finds the notifying application: it is called once, when the
/// first notification goes out, so that start-up does not pay for it.
void startNotificationService(std::function<NotifyingApplication()> lookUp);

/// Shows `payload` through the service: it waits for a place among the calls
/// in flight (a bounded queue), asks the service once per owner whether it
/// reads bodies as markup, then calls Notify. Within 10 s of the first call
/// sent for it, `completion` learns the outcome.
void postThroughNotificationService(NotificationPayload payload, PostCompletion completion);

}  // namespace launcher::notify
