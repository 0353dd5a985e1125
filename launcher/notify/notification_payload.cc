#include "launcher/notify/notification_payload.h"

#include <nlohmann/json.hpp>

#include "common/text.h"

namespace launcher::notify {

std::optional<NotificationPayload> decodeNotificationPayload(
    std::optional<std::string_view> object) {
  // Refused before anything is copied: the text lies in the signal as it came.
  if (!object || object->size() > kPayloadByteLimit) return std::nullopt;
  if (!common::text::isValidUTF8(*object)) return std::nullopt;
  nlohmann::json value = nlohmann::json::parse(*object, nullptr, /*allow_exceptions=*/false);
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

}  // namespace launcher::notify
