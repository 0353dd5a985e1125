// The notification payload decoder on any bytes that a poster can send as
// the notification's object.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>

#include "launcher/notify/notification_payload.h"

namespace {

using launcher::notify::decodeNotificationPayload;
using launcher::notify::NotificationPayload;

std::optional<NotificationPayload> decode(const std::optional<std::string>& object) {
  try {
    return decodeNotificationPayload(object);
  } catch (...) {
    std::abort();  // an exception would escape the signal callback and end the launcher
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::optional<std::string> object{std::string(reinterpret_cast<const char*>(data), size)};
  auto payload = decode(object);
  if (decode(object) != payload) std::abort();
  if (!payload) return 0;

  // What was accepted is a JSON object of strings whose "title" and "body"
  // are the decoded texts.
  auto value = nlohmann::json::parse(*object, nullptr, false);
  if (value.is_discarded() || !value.is_object()) std::abort();
  auto title = value.find("title");
  auto body = value.find("body");
  if (title == value.end() || body == value.end()) std::abort();
  if (!title->is_string() || *title != payload->title) std::abort();
  if (!body->is_string() || *body != payload->body) std::abort();

  // The texts, posted again by themselves, decode to the same payload.
  nlohmann::json again{{"title", payload->title}, {"body", payload->body}};
  if (decode(std::optional<std::string>{again.dump()}) != payload) std::abort();
  return 0;
}
