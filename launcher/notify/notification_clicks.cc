#include "launcher/notify/notification_clicks.h"

#include <algorithm>

#include "common/names.h"
#include "common/text.h"

namespace launcher::notify {

ClickHandling clickHandling(std::string_view serverName,
                            const std::vector<std::string>& capabilities) {
  // GNOME Shell activates the desktop entry of a notification without
  // actions (it focuses the window it ties to the entry); with a "default"
  // action it would only report the click and launch nothing.
  if (serverName == "gnome-shell") return ClickHandling::byTheService;
  if (std::find(capabilities.begin(), capabilities.end(), "actions") != capabilities.end()) {
    return ClickHandling::byTheLauncher;
  }
  return ClickHandling::none;
}

std::vector<std::string> clickActions(ClickHandling handling, const std::string& displayName) {
  if (handling != ClickHandling::byTheLauncher) return {};
  return {std::string(kDefaultActionKey), displayName};
}

std::string applicationObjectPath(std::string_view busName) {
  std::string path = "/";
  for (char c : busName) path += c == '.' ? '/' : c == '-' ? '_' : c;
  return path;
}

std::optional<ActivationTarget> activationTarget(std::string_view identifier) {
  if (!common::names::isValidBusName(identifier)) return std::nullopt;
  return ActivationTarget{std::string(identifier), applicationObjectPath(identifier)};
}

std::map<std::string, std::string> activationPlatformData(const std::optional<std::string>& token) {
  if (!token) return {};
  return {{"activation-token", *token}, {"desktop-startup-id", *token}};
}

void PostedNotificationIds::setOwner(std::string_view owner) {
  if (owner == owner_) return;
  owner_ = owner;
  posted_.clear();
}

void PostedNotificationIds::dropExpired(uint64_t now) {
  std::erase_if(posted_,
                [&](const auto& entry) { return now - entry.second.postedAt >= lifetime_; });
}

void PostedNotificationIds::add(std::string_view owner, uint32_t id, uint64_t now) {
  if (owner.empty()) return;
  if (owner_.empty()) owner_ = owner;
  if (owner != owner_ || limit_ == 0) return;
  dropExpired(now);
  if (!posted_.contains(id) && posted_.size() >= limit_) {
    auto oldest = std::min_element(
        posted_.begin(), posted_.end(),
        [](const auto& a, const auto& b) { return a.second.postedAt < b.second.postedAt; });
    posted_.erase(oldest);
  }
  posted_[id] = Posted{now, std::nullopt};
}

PostedNotificationIds::Posted* PostedNotificationIds::kept(std::string_view sender, uint32_t id,
                                                           uint64_t now) {
  if (owner_.empty() || sender != owner_) return nullptr;
  auto at = posted_.find(id);
  if (at == posted_.end()) return nullptr;
  if (now - at->second.postedAt >= lifetime_) {
    posted_.erase(at);
    return nullptr;
  }
  return &at->second;
}

void PostedNotificationIds::close(std::string_view sender, uint32_t id) {
  if (!owner_.empty() && sender == owner_) posted_.erase(id);
}

void PostedNotificationIds::setToken(std::string_view sender, uint32_t id, std::string_view token,
                                     uint64_t now) {
  if (token.size() > kActivationTokenByteLimit || !common::text::isValidUTF8(token)) return;
  if (Posted* posted = kept(sender, id, now)) posted->token = std::string(token);
}

std::optional<std::optional<std::string>> PostedNotificationIds::find(std::string_view sender,
                                                                      uint32_t id, uint64_t now) {
  if (Posted* posted = kept(sender, id, now)) return posted->token;
  return std::nullopt;
}

}  // namespace launcher::notify
