#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a click on one of the client's notifications does: the desktop's
// notification service either brings the client forward itself, or, given a
// "default" action, tells the launcher that posted it, which then activates
// the running client on the session bus (org.freedesktop.Application). Plain
// logic; the bus work is in notification_service_linux.cc.

namespace launcher::notify {

/// The action key that a click on a notification's body invokes.
inline constexpr std::string_view kDefaultActionKey = "default";

/// Who brings the client forward on a click.
enum class ClickHandling {
  /// The service activates the application of the "desktop-entry" hint
  /// itself (GNOME Shell): the notification carries no action.
  byTheService,
  /// The service lists "actions" and does nothing of its own: the
  /// notification carries a "default" action, and the launcher activates the
  /// client when the service reports it invoked.
  byTheLauncher,
  /// The service has no actions: a click does what the service does (it
  /// closes the bubble), and the notification carries no action.
  none,
};

/// How a click is handled on the service that calls itself `serverName`
/// (GetServerInformation's first answer, empty when it did not answer) and
/// lists `capabilities` (GetCapabilities's answer).
ClickHandling clickHandling(std::string_view serverName,
                            const std::vector<std::string>& capabilities);

/// The notification's actions for `handling`: "default" labelled with the
/// client's `displayName` (a service that draws actions as buttons shows
/// the label), or none.
std::vector<std::string> clickActions(ClickHandling handling, const std::string& displayName);

/// Where a GApplication named `busName` serves org.freedesktop.Application:
/// "/" and the name with each '.' as '/' and each '-' as '_'.
std::string applicationObjectPath(std::string_view busName);

/// The bus name and object path to activate for a client with the bundle
/// identifier `identifier`: none when it is no valid well-known bus name.
struct ActivationTarget {
  std::string busName;
  std::string objectPath;
  friend bool operator==(const ActivationTarget&, const ActivationTarget&) = default;
};
std::optional<ActivationTarget> activationTarget(std::string_view identifier);

/// Activate's platform data: "activation-token" and "desktop-startup-id",
/// both `token`, when the service handed one (ActivationToken), else none.
std::map<std::string, std::string> activationPlatformData(const std::optional<std::string>& token);

/// The longest activation token kept; a longer one is not kept.
inline constexpr size_t kActivationTokenByteLimit = 1024;

/// The notifications that this launcher posted to the service's current
/// owner with a "default" action, by the id the service gave them: at most
/// `limit` of them (the oldest goes first), each for at most `lifetime`
/// microseconds, and each until the service reports it closed. A new owner
/// starts with none. Times are those of the monotonic clock.
class PostedNotificationIds {
 public:
  PostedNotificationIds(size_t limit, uint64_t lifetime) : limit_(limit), lifetime_(lifetime) {}

  /// The service's owner is now `owner` (a unique name; empty for none):
  /// what was posted to another owner is forgotten.
  void setOwner(std::string_view owner);
  const std::string& owner() const { return owner_; }

  /// `owner` gave the notification posted at `now` the id `id`. Kept only
  /// when `owner` is the current owner (which it becomes when there was none).
  void add(std::string_view owner, uint32_t id, uint64_t now);
  /// `sender` says that notification `id` was closed.
  void close(std::string_view sender, uint32_t id);
  /// `sender` hands an activation token for notification `id`.
  void setToken(std::string_view sender, uint32_t id, std::string_view token, uint64_t now);
  /// Whether `sender` is the current owner and `id` one of ours still kept at
  /// `now`; with the token handed for it, if any. The id stays kept.
  std::optional<std::optional<std::string>> find(std::string_view sender, uint32_t id,
                                                 uint64_t now);

  size_t size() const { return posted_.size(); }

 private:
  struct Posted {
    uint64_t postedAt;
    std::optional<std::string> token;
  };

  void dropExpired(uint64_t now);
  Posted* kept(std::string_view sender, uint32_t id, uint64_t now);

  size_t limit_;
  uint64_t lifetime_;
  std::string owner_;
  std::map<uint32_t, Posted> posted_;
};

/// The service's owner is now `owner` (a unique name; empty for none): clicks
/// on what was posted to another owner are no longer answered.
void clickOwnerChanged(std::string_view owner);

/// `owner` shows a notification of the client whose bundle identifier is
/// `identifier` under `id`, with a "default" action: from now on its
/// ActionInvoked(id, "default"), sent by `owner` while it owns the service,
/// activates the client, with the token of an ActivationToken(id, token)
/// that came before, if any (notification_service_linux.cc).
void answerClicksOn(std::string_view owner, uint32_t id, const std::string& identifier);

}  // namespace launcher::notify
