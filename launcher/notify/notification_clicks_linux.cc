// The click on a notification that carries a "default" action: the service
// reports it to the connection that posted (ActionInvoked), and the launcher
// activates the running client as a desktop launch would, on the session bus.
#include <memory>

#include "launcher/notify/notification_clicks.h"
#include "launcher/system/session_bus_linux.h"

namespace launcher::notify {
namespace {

using launcher::system::BusError;
using launcher::system::BusMessage;
using launcher::system::monotonicMicroseconds;
using launcher::system::sessionBus;

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// At most this many ids per owner, each for at most an hour (a bubble that
// nobody clicked in that time is not waited for), or until it is closed.
constexpr size_t kPostedIdsLimit = 128;
constexpr uint64_t kPostedIdLifetimeMicroseconds = 3600ull * 1'000'000;
// Activations outstanding at once; a click beyond them is dropped. Each
// call of the two (the owner's look-up, Activate) is bounded in time.
constexpr size_t kActivationsInFlightLimit = 4;
constexpr auto kActivationCallTimeout = std::chrono::seconds(5);

BusMessage nameHasOwnerMessage(const std::string& name) {
  sd_bus_message* made = nullptr;
  if (sd_bus_message_new_method_call(sessionBus().bus, &made, "org.freedesktop.DBus",
                                     "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     "NameHasOwner") < 0) {
    return nullptr;
  }
  BusMessage m(made);
  if (sd_bus_message_append_basic(m.get(), SD_BUS_TYPE_STRING, name.c_str()) < 0) return nullptr;
  return m;
}

// Activate(platform data) on `target`, never starting a service for it.
BusMessage activateMessage(const ActivationTarget& target,
                           const std::map<std::string, std::string>& platformData) {
  sd_bus_message* made = nullptr;
  if (sd_bus_message_new_method_call(sessionBus().bus, &made, target.busName.c_str(),
                                     target.objectPath.c_str(), "org.freedesktop.Application",
                                     "Activate") < 0) {
    return nullptr;
  }
  BusMessage m(made);
  int r = sd_bus_message_set_auto_start(m.get(), 0);
  if (r >= 0) r = sd_bus_message_open_container(m.get(), SD_BUS_TYPE_ARRAY, "{sv}");
  for (const auto& [key, value] : platformData) {
    if (r >= 0) r = sd_bus_message_append(m.get(), "{sv}", key.c_str(), "s", value.c_str());
  }
  if (r >= 0) r = sd_bus_message_close_container(m.get());
  if (r < 0) return nullptr;
  return m;
}

class Clicks {
 public:
  void ownerChanged(std::string_view owner) { posted_.setOwner(owner); }

  void posted(std::string_view owner, uint32_t id, const std::string& identifier) {
    if (!listening_) {
      // Some services address their signals to the poster (dunst, GNOME
      // Shell), others send them to all (xfce4-notifyd): the bus is asked
      // for the owner's, without waiting for its answer, and the local match
      // sees both. Whoever sends one, only the owner's are taken.
      listening_ = launcher::system::addLocalMatch(
          {"", kPath, kService, "", ""}, [this](sd_bus_message* signal) { onSignal(signal); });
      launcher::system::askForSignals({kService, kPath, kService, "", ""});
    }
    identifier_ = identifier;
    posted_.add(owner, id, monotonicMicroseconds());
  }

 private:
  void onSignal(sd_bus_message* signal) {
    const char* sender = sd_bus_message_get_sender(signal);
    if (!sender) return;
    uint64_t now = monotonicMicroseconds();
    uint32_t id = 0;
    const char* text = nullptr;
    if (sd_bus_message_is_signal(signal, kService, "NotificationClosed") > 0) {
      if (sd_bus_message_has_signature(signal, "uu") > 0 &&
          sd_bus_message_read_basic(signal, SD_BUS_TYPE_UINT32, &id) > 0) {
        posted_.close(sender, id);
      }
      return;
    }
    bool invoked = sd_bus_message_is_signal(signal, kService, "ActionInvoked") > 0;
    bool token = sd_bus_message_is_signal(signal, kService, "ActivationToken") > 0;
    if ((!invoked && !token) || sd_bus_message_has_signature(signal, "us") <= 0 ||
        sd_bus_message_read(signal, "us", &id, &text) < 0 || !text) {
      return;
    }
    if (token) {
      posted_.setToken(sender, id, text, now);
    } else if (text == kDefaultActionKey) {
      if (auto kept = posted_.find(sender, id, now)) activate(*kept);
    }
  }

  // Activate on the client's name, when that has an owner now: a click
  // starts nothing (the call does not start a service, and none is called
  // for a name that nobody owns).
  void activate(const std::optional<std::string>& token) {
    std::optional<ActivationTarget> target = activationTarget(identifier_);
    if (!target || inFlight_ >= kActivationsInFlightLimit) return;
    BusMessage m = nameHasOwnerMessage(target->busName);
    if (!m) return;
    auto platformData = activationPlatformData(token);
    auto sent = launcher::system::callWithTimeout(
        std::move(m), kActivationCallTimeout,
        [this, target = *target, platformData](sd_bus_message* reply,
                                               const std::optional<BusError>& error) {
          --inFlight_;
          int owned = 0;
          if (error || sd_bus_message_read_basic(reply, SD_BUS_TYPE_BOOLEAN, &owned) <= 0 ||
              !owned) {
            return;
          }
          BusMessage call = activateMessage(target, platformData);
          if (!call) return;
          // What the client answers changes nothing here.
          if (launcher::system::callWithTimeout(
                  std::move(call), kActivationCallTimeout,
                  [this](sd_bus_message*, const std::optional<BusError>&) { --inFlight_; })) {
            ++inFlight_;
          }
        });
    if (sent) ++inFlight_;
  }

  PostedNotificationIds posted_{kPostedIdsLimit, kPostedIdLifetimeMicroseconds};
  std::string identifier_;
  bool listening_ = false;
  size_t inFlight_ = 0;
};

// For the life of the process, as the bus's slots that call it are.
Clicks& theClicks() {
  static Clicks* clicks = new Clicks;
  return *clicks;
}

}  // namespace

void clickOwnerChanged(std::string_view owner) { theClicks().ownerChanged(owner); }

void answerClicksOn(std::string_view owner, uint32_t id, const std::string& identifier) {
  theClicks().posted(owner, id, identifier);
}

}  // namespace launcher::notify
