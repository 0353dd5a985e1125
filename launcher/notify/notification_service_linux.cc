#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <type_traits>

#include "common/text.h"
#include "launcher/notify/notification_clicks.h"
#include "launcher/notify/notification_service.h"
#include "launcher/system/main_queue.h"
#include "launcher/system/session_bus_linux.h"

namespace launcher::notify {
namespace {

using common::ApplicationIdentity;
namespace main_queue = launcher::system::main_queue;
namespace text = common::text;
using launcher::system::BusMessage;
using launcher::system::sessionBus;

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kDefaultSoundName = "message-new-instant";
constexpr uint8_t kUrgencyNormal = 1;
// A notification that the service has not answered within 10 s of the first
// call sent for it counts as failed, so that the failure is reported while
// the notification is still current. A healthy service answers at once, as
// it only queues the bubble. Of those 10 s, asking the capabilities (once
// per service owner) may take 2 s.
constexpr uint64_t kAnswerBudgetMicroseconds = 10'000'000;
constexpr uint64_t kCapabilitiesTimeoutMicroseconds = 2'000'000;
// Bounds on what a flood of notifications can make the process hold: calls
// outstanding at once, and notifications waiting for one of those places
// (counted with what each costs to keep). What does not fit is reported.
constexpr size_t kCallsInFlightLimit = 64;
constexpr size_t kWaitingBytesLimit = 16 << 20;
constexpr size_t kWaitingOverheadBytes = 128;

}  // namespace

NotifyArguments notifyArguments(const ApplicationIdentity& identity, const std::string& appIcon,
                                const NotificationPayload& payload, bool bodyMarkup) {
  NotifyArguments arguments;
  arguments.appName = identity.name;
  // D-Bus strings must be valid UTF-8; names read from disk need not be.
  arguments.appIcon = text::validUTF8(appIcon);
  arguments.summary = text::validUTF8(payload.title);
  arguments.body = text::validUTF8(payload.body);
  if (bodyMarkup) arguments.body = text::markupEscaped(arguments.body);
  arguments.hints["desktop-entry"] = identity.desktopEntry;
  arguments.hints["urgency"] = kUrgencyNormal;
  arguments.hints["sound-name"] = std::string(kDefaultSoundName);
  return arguments;
}

namespace {

using launcher::system::BusError;
using launcher::system::monotonicMicroseconds;

std::string sendFailure(const common::SystemError& error) {
  return error.errnum == ENOTCONN ? "The connection is closed" : error.description();
}

int appendHint(sd_bus_message* m, const std::string& name, const HintValue& value) {
  int r = sd_bus_message_open_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv");
  if (r >= 0) r = sd_bus_message_append_basic(m, SD_BUS_TYPE_STRING, name.c_str());
  if (r >= 0) {
    r = std::visit(
        [m](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, std::string>) {
            return sd_bus_message_append(m, "v", "s", x.c_str());
          } else if constexpr (std::is_same_v<T, bool>) {
            return sd_bus_message_append(m, "v", "b", static_cast<int>(x));
          } else {
            return sd_bus_message_append(m, "v", "y", x);
          }
        },
        value);
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

int appendArguments(sd_bus_message* m, const NotifyArguments& a) {
  int r = sd_bus_message_append(m, "susss", a.appName.c_str(), a.replacesId, a.appIcon.c_str(),
                                a.summary.c_str(), a.body.c_str());
  if (r >= 0) r = sd_bus_message_open_container(m, SD_BUS_TYPE_ARRAY, "s");
  for (const std::string& action : a.actions) {
    if (r >= 0) r = sd_bus_message_append_basic(m, SD_BUS_TYPE_STRING, action.c_str());
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_message_open_container(m, SD_BUS_TYPE_ARRAY, "{sv}");
  for (const auto& [name, value] : a.hints) {
    if (r >= 0) r = appendHint(m, name, value);
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_message_append(m, "i", a.expireTimeout);
  return r;
}

// A call of the notification service's `member`, without arguments yet;
// none when it could not be made.
BusMessage serviceCall(const char* member) {
  sd_bus_message* made = nullptr;
  if (sd_bus_message_new_method_call(sessionBus().bus, &made, kService, kPath, kService, member) <
      0) {
    return nullptr;
  }
  return BusMessage(made);
}

// The Notify call with `arguments`, ready to send; none when it could not be built.
BusMessage notifyMessage(const NotifyArguments& arguments) {
  BusMessage m = serviceCall("Notify");
  if (m && appendArguments(m.get(), arguments) < 0) return nullptr;
  return m;
}

// The capabilities that `reply` lists; none when it is not a list of texts.
std::optional<std::vector<std::string>> announcedCapabilities(sd_bus_message* reply) {
  if (sd_bus_message_enter_container(reply, SD_BUS_TYPE_ARRAY, "s") < 0) return std::nullopt;
  std::vector<std::string> capabilities;
  const char* capability = nullptr;
  while (sd_bus_message_read_basic(reply, SD_BUS_TYPE_STRING, &capability) > 0) {
    capabilities.emplace_back(capability);
  }
  return capabilities;
}

// The service's name from GetServerInformation's `reply`; empty when it gave none.
std::string announcedServerName(sd_bus_message* reply) {
  const char* name = nullptr;
  if (!reply || sd_bus_message_read_basic(reply, SD_BUS_TYPE_STRING, &name) <= 0 || !name) {
    return "";
  }
  return name;
}

// The notification's id from Notify's `reply`; none when it gave none.
std::optional<uint32_t> notificationId(sd_bus_message* reply) {
  uint32_t id = 0;
  if (!reply || sd_bus_message_read_basic(reply, SD_BUS_TYPE_UINT32, &id) <= 0) return std::nullopt;
  return id;
}

std::string senderOf(sd_bus_message* message) {
  const char* sender = sd_bus_message_get_sender(message);
  return sender ? sender : "";
}

class Center final : public std::enable_shared_from_this<Center> {
 public:
  explicit Center(std::function<NotifyingApplication()> lookUp) : lookUp_(std::move(lookUp)) {}

  // Waits for a place among the calls in flight, asks the service (once per
  // owner) what it is and whether it reads bodies as markup, then calls
  // Notify. Every call is asynchronous and answered on the main queue.
  void post(NotificationPayload payload, PostCompletion completion) {
    if (!sessionBus().bus) {
      failLater(std::move(completion), sessionBus().error);
      return;
    }
    size_t cost = kWaitingOverheadBytes + payload.byteCost();
    if (waitingBytes_ + cost > kWaitingBytesLimit) {
      failLater(std::move(completion),
                "Too many notifications are waiting for the notification service");
      return;
    }
    waitingBytes_ += cost;
    Waiting waiting{std::move(payload), std::move(completion), cost, std::nullopt};
    if (capabilities_ == Capabilities::asking) waiting.askedAt = monotonicMicroseconds();
    waiting_.push_back(std::move(waiting));
    pump();
  }

  /// The service's owner changed to `owner` (empty: none): what it announced
  /// no longer holds, and the notifications posted to the former one are its own.
  void ownerChanged(std::string_view owner) {
    ++ownerGeneration_;
    capabilities_ = Capabilities::unknown;
    clickOwnerChanged(owner);
    pump();
  }

 private:
  enum class Capabilities { unknown, asking, known };

  struct Waiting {
    NotificationPayload payload;
    PostCompletion completion;
    size_t cost;
    // When the capabilities were asked while this waited: that time counts
    // against its answer budget.
    std::optional<uint64_t> askedAt;
  };

  static void failLater(PostCompletion completion, std::string error) {
    main_queue::async([completion = std::move(completion), error = std::move(error)] {
      completion(NotificationError{error});
    });
  }

  // Sends `m` with `timeout`, to call `handler` with the answer.
  common::Result<void> send(BusMessage m, uint64_t timeout,
                            launcher::system::ReplyHandler handler) {
    common::Result<void> sent = launcher::system::callWithTimeout(
        std::move(m), std::chrono::microseconds(timeout), std::move(handler));
    if (sent) ++inFlight_;
    return sent;
  }

  void pump() {
    if (waiting_.empty()) return;
    if (capabilities_ == Capabilities::unknown) askCapabilities();
    while (capabilities_ == Capabilities::known && inFlight_ < kCallsInFlightLimit &&
           !waiting_.empty()) {
      Waiting next = std::move(waiting_.front());
      waiting_.pop_front();
      waitingBytes_ -= next.cost;
      present(std::move(next));
    }
  }

  // Asks `member` of the service, to call `learn` with the answer (none when
  // the call failed) while the owner stays the same; false when it could not be sent.
  bool ask(const char* member, void (Center::*learn)(sd_bus_message* reply)) {
    BusMessage m = serviceCall(member);
    if (!m) return false;
    uint64_t generation = ownerGeneration_;
    return send(std::move(m), kCapabilitiesTimeoutMicroseconds,
                [center = shared_from_this(), generation, learn](
                    sd_bus_message* reply, const std::optional<BusError>& error) {
                  center->onAnswer(generation, learn, error ? nullptr : reply);
                })
        .ok();
  }

  // What the service is (GetServerInformation) and can do (GetCapabilities),
  // asked together once per owner.
  void askCapabilities() {
    capabilities_ = Capabilities::asking;
    uint64_t now = monotonicMicroseconds();
    for (Waiting& w : waiting_) {
      if (!w.askedAt) w.askedAt = now;
    }
    serverName_.clear();
    capabilityList_.reset();
    answersAwaited_ = 0;
    if (ask("GetCapabilities", &Center::learnCapabilities)) ++answersAwaited_;
    if (ask("GetServerInformation", &Center::learnServerName)) ++answersAwaited_;
    if (answersAwaited_ == 0) settle();
  }

  void learnCapabilities(sd_bus_message* reply) {
    if (reply) capabilityList_ = announcedCapabilities(reply);
  }
  void learnServerName(sd_bus_message* reply) { serverName_ = announcedServerName(reply); }

  void onAnswer(uint64_t generation, void (Center::*learn)(sd_bus_message*),
                sd_bus_message* reply) {
    --inFlight_;
    // An answer from a former owner is dropped; the current one is asked anew.
    if (generation != ownerGeneration_) {
      pump();
      return;
    }
    (this->*learn)(reply);
    if (--answersAwaited_ == 0) settle();
  }

  // Both answers are in, or could not be asked for.
  void settle() {
    // A service that cannot tell gets an escaped body: shown literally
    // either way, at worst with its entities visible.
    const std::vector<std::string> none;
    const std::vector<std::string>& list = capabilityList_ ? *capabilityList_ : none;
    bodyMarkup_ =
        !capabilityList_ || std::find(list.begin(), list.end(), "body-markup") != list.end();
    clickHandling_ = clickHandling(serverName_, list);
    capabilities_ = Capabilities::known;
    pump();
  }

  void present(Waiting waiting) {
    // The time spent waiting for the capabilities counts against this
    // notification's budget, at most what that call may take.
    uint64_t spent = 0;
    if (waiting.askedAt) {
      spent =
          std::min(monotonicMicroseconds() - *waiting.askedAt, kCapabilitiesTimeoutMicroseconds);
    }
    notify(waiting, kAnswerBudgetMicroseconds - spent);
  }

  void notify(const Waiting& pending, uint64_t timeout) {
    if (!application_) application_ = lookUp_ ? lookUp_() : NotifyingApplication{};
    NotifyArguments arguments =
        notifyArguments(application_->identity, application_->icon, pending.payload, bodyMarkup_);
    arguments.actions = clickActions(clickHandling_, arguments.appName);
    BusMessage m = notifyMessage(arguments);
    if (!m) {
      failLater(pending.completion, std::strerror(ENOMEM));
      return;
    }
    bool clickable = !arguments.actions.empty();
    uint64_t generation = ownerGeneration_;
    common::Result<void> sent =
        send(std::move(m), timeout,
             [center = shared_from_this(), completion = pending.completion, clickable, generation](
                 sd_bus_message* reply, const std::optional<BusError>& error) {
               if (!error && clickable && generation == center->ownerGeneration_) {
                 center->answerClicks(reply);
               }
               center->onNotified(completion, error);
             });
    if (!sent) failLater(pending.completion, sendFailure(sent.error()));
  }

  // The owner that answered showed the notification under the id it gave.
  void answerClicks(sd_bus_message* reply) {
    std::optional<uint32_t> id = notificationId(reply);
    if (id) answerClicksOn(senderOf(reply), *id, application_->identity.desktopEntry);
  }

  void onNotified(const PostCompletion& completion, const std::optional<BusError>& error) {
    --inFlight_;
    if (error) {
      completion(NotificationError{launcher::system::busErrorDescription(*error)});
    } else {
      completion(std::nullopt);
    }
    pump();
  }

  std::function<NotifyingApplication()> lookUp_;
  // Looked up for the first notification, then kept.
  std::optional<NotifyingApplication> application_;
  std::deque<Waiting> waiting_;
  size_t waitingBytes_ = 0;
  size_t inFlight_ = 0;
  Capabilities capabilities_ = Capabilities::unknown;
  // What the current owner said of itself, while it is asked.
  std::string serverName_;
  std::optional<std::vector<std::string>> capabilityList_;
  int answersAwaited_ = 0;
  bool bodyMarkup_ = true;
  ClickHandling clickHandling_ = ClickHandling::none;
  uint64_t ownerGeneration_ = 0;
};

std::shared_ptr<Center>& theCenter() {
  static std::shared_ptr<Center> center;
  return center;
}

}  // namespace

void startNotificationService(std::function<NotifyingApplication()> lookUp) {
  auto& center = theCenter();
  center = std::make_shared<Center>(std::move(lookUp));
  // The service's capabilities are kept until its owner changes. A failed
  // match drops the bus for good (no notification can arrive then), which
  // is all there is to handle.
  (void)launcher::system::addMatchDuringSetUp(
      {"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged",
       kService},
      [center = center.get()](sd_bus_message* signal) {
        const char* name = nullptr;
        const char* before = nullptr;
        const char* after = nullptr;
        // The new owner is the third argument; a signal without it names none.
        if (sd_bus_message_rewind(signal, 1) < 0 ||
            sd_bus_message_read(signal, "sss", &name, &before, &after) < 0) {
          after = "";
        }
        center->ownerChanged(after ? after : "");
      });
}

void postThroughNotificationService(NotificationPayload payload, PostCompletion completion) {
  theCenter()->post(std::move(payload), std::move(completion));
}

}  // namespace launcher::notify
