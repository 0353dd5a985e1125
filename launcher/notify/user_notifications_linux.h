#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/application_identity.h"
#include "launcher/notify/user_notifications.h"

// The user-notification center on Linux: org.freedesktop.Notifications on the
// session bus. The service has no authorization step, so the status reads as
// authorized and a refusal arrives as the error of the add request.

namespace platform::freedesktop {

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

/// The Notify call (app_name: the identity's name; app_icon: `appIcon`;
/// "desktop-entry" hint: its desktop entry) that presents `request` with
/// `options`. The body is escaped when the service reads it as markup
/// (`bodyMarkup`), so that it shows as it stands.
NotifyArguments notifyArguments(const ApplicationIdentity& identity, const std::string& appIcon,
                                const NotificationRequest& request, PresentationOptions options,
                                bool bodyMarkup);

}  // namespace platform::freedesktop
