#include <nlohmann/json.hpp>

#include "common/log.h"
#include "common/text.h"
#include "launcher/notify/notification_relay.h"

namespace brackwell {

std::optional<NotificationPayload> decodeNotificationPayload(
    const platform::NotificationObject& object) {
  const std::string* text = std::get_if<std::string>(&object);
  if (!text || text->size() > kMostPayloadBytes) return std::nullopt;
  if (!platform::text::isValidUTF8(*text)) return std::nullopt;
  nlohmann::json value = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  // Every member must be a string, also those that are otherwise ignored.
  for (const auto& member : value) {
    if (!member.is_string()) return std::nullopt;
  }
  auto title = value.find("title");
  if (title == value.end()) return std::nullopt;
  auto body = value.find("body");
  if (body == value.end()) return std::nullopt;
  return NotificationPayload{title->get<std::string>(), body->get<std::string>()};
}

AuthorizationDecision authorizationDecision(long authorizationStatus) {
  switch (authorizationStatus) {
    case platform::kAuthorizationStatusAuthorized:
    case platform::kAuthorizationStatusProvisional:
    case platform::kAuthorizationStatusEphemeral:
      return AuthorizationDecision::post;
    case platform::kAuthorizationStatusNotDetermined:
      return AuthorizationDecision::requestAuthorization;
    default:
      return AuthorizationDecision::drop;
  }
}

std::string authorizationErrorLine(const platform::NotificationError& error) {
  return "Notification authorization error: " + platform::escapedForLog(error.description) + "\n";
}

std::string notificationErrorLine(const platform::NotificationError& error) {
  return "Notification error: " + platform::escapedForLog(error.description) + "\n";
}

}  // namespace brackwell
