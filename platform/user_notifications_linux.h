#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/bundle.h"
#include "platform/user_notifications.h"

// The user-notification center on Linux: org.freedesktop.Notifications on the
// session bus. The service has no authorization step, so the status reads as
// authorized and a refusal arrives as the error of the add request.

namespace platform::freedesktop {

/// How the application appears to the notification service.
struct ApplicationIdentity {
  /// Notify's app_name: CFBundleDisplayName, else CFBundleName, else the
  /// bundle's file name less ".app".
  std::string name;
  /// The "desktop-entry" hint: CFBundleIdentifier, else "com.zephrane.app".
  std::string desktopEntry;
  friend bool operator==(const ApplicationIdentity&, const ApplicationIdentity&) = default;
};

/// The identity of the application whose bundle lies at `bundleURL`
/// (`bundle` is what was read there, none when nothing was).
ApplicationIdentity applicationIdentity(const FileURL& bundleURL,
                                        const std::optional<Bundle>& bundle);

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

/// The Notify call that presents `request` with `options`. The body is
/// escaped when the service reads it as markup (`bodyMarkup`), so that it
/// shows as it stands.
NotifyArguments notifyArguments(const ApplicationIdentity& identity,
                                const NotificationRequest& request, PresentationOptions options,
                                bool bodyMarkup);

}  // namespace platform::freedesktop
