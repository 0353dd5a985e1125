#include "launcher/system/session_bus_linux.h"

#include <ell/dbus.h>
#include <ell/main.h>
#include <ell/timeout.h>
#include <poll.h>
#include <time.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <list>
#include <set>
#include <utility>
#include <vector>

#include "common/system_error.h"
#include "launcher/system/main_queue_linux.h"

namespace launcher::system {

uint64_t monotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1'000'000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
}

namespace {

uint64_t setUpDeadline = 0;

// One match: its handler, and whether the bus has confirmed it.
struct Match {
  SignalMatch match;
  SignalHandler handler;
  bool answered = false;
  bool refused = false;
};

// The matches sent, for the life of the connection (for the life of the process).
std::list<Match>& matches() {
  static std::list<Match> all;
  return all;
}

// One call waiting for its answer. The bus library has no reply timeout:
// each call carries its own timer, which cancels it.
struct PendingCall {
  uint32_t serial = 0;
  l_timeout* timer = nullptr;
  ReplyHandler handler;
};

std::set<PendingCall*>& pendingCalls() {
  static std::set<PendingCall*> calls;
  return calls;
}

void finishCall(PendingCall* call, l_dbus_message* reply, const std::optional<BusError>& error) {
  pendingCalls().erase(call);
  if (call->timer) l_timeout_remove(call->timer);
  ReplyHandler handler = std::move(call->handler);
  delete call;
  handler(reply, error);
}

void onReply(l_dbus_message* reply, void* data) {
  auto* call = static_cast<PendingCall*>(data);
  if (!pendingCalls().contains(call)) return;
  const char* name = nullptr;
  const char* text = nullptr;
  if (l_dbus_message_get_error(reply, &name, &text)) {
    finishCall(call, nullptr, BusError{name ? name : "", text ? text : ""});
  } else {
    finishCall(call, reply, std::nullopt);
  }
}

void onCallTimeout(l_timeout*, void* data) {
  auto* call = static_cast<PendingCall*>(data);
  // The answer can no longer arrive: the call is forgotten. Fails only for
  // a call already answered, and this one was not.
  (void)l_dbus_cancel(sessionBus().bus, call->serial);
  finishCall(call, nullptr, kCallTimedOut);
}

void onDisconnect(void*) {
  SessionBus& session = sessionBus();
  session.open = false;
  // Every call still waiting ends now, as an answer that can never come.
  std::vector<PendingCall*> waiting(pendingCalls().begin(), pendingCalls().end());
  for (PendingCall* call : waiting) {
    if (!pendingCalls().contains(call)) continue;
    (void)l_dbus_cancel(session.bus, call->serial);  // as in onCallTimeout
    finishCall(call, nullptr, kConnectionTerminated);
  }
}

bool selects(const SignalMatch& match, l_dbus_message* signal) {
  auto equal = [](const std::string& wanted, const char* actual) {
    return wanted.empty() || (actual && wanted == actual);
  };
  if (!equal(match.sender, l_dbus_message_get_sender(signal)) ||
      !equal(match.path, l_dbus_message_get_path(signal)) ||
      !equal(match.interface, l_dbus_message_get_interface(signal)) ||
      !equal(match.member, l_dbus_message_get_member(signal))) {
    return false;
  }
  if (match.arg0.empty()) return true;
  std::optional<std::string> arg0 = firstStringArgument(signal);
  return arg0 && *arg0 == match.arg0;
}

// The bus hands every signal here; the matches pick theirs.
void onSignal(l_dbus_message* signal, void*) {
  for (Match& match : matches()) {
    if (selects(match.match, signal)) match.handler(signal);
  }
}

void onMatchInstalled(l_dbus_message* reply, void* data) {
  auto* match = static_cast<Match*>(data);
  match->answered = true;
  match->refused = l_dbus_message_is_error(reply);
}

void dropConnection(SessionBus& session, std::string why) {
  if (!session.bus) return;
  // Closed without flushing: a stalled bus must not hold the process.
  l_dbus_destroy(session.bus);
  session.bus = nullptr;
  session.open = false;
  session.error = std::move(why);
  matches().clear();
}

// Whether the loop has something to serve without waiting.
bool loopHasWork() {
  pollfd p{l_main_get_epoll_fd(), POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

// Only the bus is served during its set-up: the loop serves nothing else yet.
constexpr int kMessagesPastTheBoundLimit = 256;

// Serves the connection until `done` holds, for at most what is left of the
// set-up bound: true once it holds, false when the bound passed first, or
// the bus's failure. What has already arrived is served even past the bound
// (a few hundred turns at most, so that a flood cannot hold the process):
// answers that came while the process was busy elsewhere still count.
template <typename Done>
common::Result<bool> processUntil(Done done) {
  int pastTheBound = 0;
  while (!done()) {
    if (!sessionBus().open) return common::SystemError{"l_dbus", ECONNRESET};
    uint64_t now = monotonicMicroseconds();
    if (now >= setUpDeadline) {
      if (++pastTheBound > kMessagesPastTheBoundLimit || !loopHasWork()) return false;
    }
    int wait = now >= setUpDeadline ? 0 : static_cast<int>((setUpDeadline - now + 999) / 1000);
    common::Result<void> served = main_queue::serveOneTurn(wait);
    if (!served) return served.error();
  }
  return true;
}

// The address of the user's session bus: the environment's, else the
// socket in the user's runtime folder.
std::optional<std::string> sessionBusAddress() {
  if (const char* address = secure_getenv("DBUS_SESSION_BUS_ADDRESS")) return address;
  const char* runtime = secure_getenv("XDG_RUNTIME_DIR");
  if (!runtime) return std::nullopt;
  std::string address = "unix:path=";
  for (const char* c = runtime; *c; ++c) {
    bool plain = (*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                 std::strchr("-_/.\\*", *c);
    if (plain) {
      address += *c;
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      auto byte = static_cast<unsigned char>(*c);
      address += {'%', kHex[byte >> 4], kHex[byte & 15]};
    }
  }
  return address + "/bus";
}

}  // namespace

std::string matchRule(const SignalMatch& match) {
  std::string rule = "type='signal'";
  for (const auto& [key, value] : {std::pair{"sender", &match.sender},
                                   {"path", &match.path},
                                   {"interface", &match.interface},
                                   {"member", &match.member},
                                   {"arg0", &match.arg0}}) {
    if (!value->empty()) rule += std::string(",") + key + "='" + *value + "'";
  }
  return rule;
}

SessionBus& sessionBus() {
  static SessionBus session = [] {
    SessionBus result;
    setUpDeadline =
        monotonicMicroseconds() +
        std::chrono::duration_cast<std::chrono::microseconds>(kSessionBusSetUpBound).count();
    main_queue::initialize();
    std::optional<std::string> address = sessionBusAddress();
    if (!address) {
      result.error = std::string("Could not connect: ") + std::strerror(ENOMEDIUM);
      return result;
    }
    // Connecting only starts here: authentication and Hello go on as the
    // loop serves the connection, within the set-up bound.
    errno = 0;
    result.bus = l_dbus_new(address->c_str());
    if (!result.bus) {
      result.error = std::string("Could not connect: ") + std::strerror(errno ? errno : EINVAL);
      return result;
    }
    result.open = true;
    // Both fail only for a connection that is not one, and this one was just made.
    (void)l_dbus_set_disconnect_handler(result.bus, onDisconnect, nullptr, nullptr);
    if (l_dbus_register(result.bus, onSignal, nullptr, nullptr) == 0) {
      l_dbus_destroy(result.bus);
      result.bus = nullptr;
      result.open = false;
      result.error = std::string("Could not connect: ") + std::strerror(ENOMEM);
    }
    return result;
  }();
  return session;
}

bool addMatchDuringSetUp(const SignalMatch& match, SignalHandler handler) {
  SessionBus& session = sessionBus();
  if (!session.bus) return false;
  // The daemon's answer is awaited (completeSessionBusSetUp), so AddMatch is
  // an ordinary call: the library's own signal watches never report it.
  Match& added = matches().emplace_back(Match{match, std::move(handler)});
  l_dbus_message* message =
      l_dbus_message_new_method_call(session.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "AddMatch");
  std::string rule = matchRule(match);
  bool sent = message && l_dbus_message_set_arguments(message, "s", rule.c_str());
  if (!sent && message) l_dbus_message_unref(message);
  // The library holds the call until its own Hello has been answered.
  if (sent) {
    sent = l_dbus_send_with_reply(session.bus, message, onMatchInstalled, &added, nullptr) != 0;
  }
  if (!sent) {
    dropConnection(session, std::string("AddMatch: ") + std::strerror(ENOMEM));
    return false;
  }
  // Whatever the bus has answered so far (the authentication) moves the
  // connection on, without waiting.
  for (int turns = 0; turns < kMessagesPastTheBoundLimit && loopHasWork(); ++turns) {
    l_main_iterate(0);
  }
  return true;
}

bool completeSessionBusSetUp() {
  SessionBus& session = sessionBus();
  if (!session.bus) return false;
  auto all = [](auto predicate) {
    for (const Match& match : matches()) {
      if (!predicate(match)) return false;
    }
    return true;
  };
  common::Result<bool> processed =
      processUntil([&all] { return all([](const Match& m) { return m.answered; }); });
  bool answered = processed.ok() && processed.value();
  bool refused = !all([](const Match& m) { return !m.refused; });
  if (answered && !refused) return true;
  // The matches go with the connection, and nothing calls them afterwards.
  dropConnection(session, answered ? "AddMatch refused"
                          : processed.ok()
                              ? "Timeout was reached"
                              : "Could not connect: " + processed.error().description());
  return false;
}

std::string busErrorDescription(const BusError& error) {
  // Failures made up by the process itself, worded as the users of the
  // other bus library already know them.
  if (error == kCallTimedOut) return "Timeout was reached";
  if (error == kConnectionTerminated) return "The connection is closed";
  if (error.name.empty()) return "Unknown error";
  return "GDBus.Error:" + error.name + ": " + error.message;
}

common::Result<void> callWithTimeout(l_dbus_message* message, std::chrono::microseconds timeout,
                                     ReplyHandler handler) {
  SessionBus& session = sessionBus();
  if (!session.bus || !session.open) {
    l_dbus_message_unref(message);
    return common::SystemError{"l_dbus_send_with_reply", ENOTCONN};
  }
  auto* call = new PendingCall{0, nullptr, std::move(handler)};
  call->serial = l_dbus_send_with_reply(session.bus, message, onReply, call, nullptr);
  if (call->serial == 0) {  // the message is freed already
    delete call;
    return common::SystemError{"l_dbus_send_with_reply", ENOTCONN};
  }
  uint64_t milliseconds = (static_cast<uint64_t>(timeout.count()) + 999) / 1000;
  errno = 0;
  call->timer = l_timeout_create_ms(milliseconds, onCallTimeout, call, nullptr);
  if (!call->timer) {
    int error = errno ? errno : ENOMEM;
    (void)l_dbus_cancel(session.bus, call->serial);  // as in onCallTimeout
    delete call;
    return common::SystemError{"l_timeout_create_ms", error};
  }
  pendingCalls().insert(call);
  return {};
}

std::optional<std::string> firstStringArgument(l_dbus_message* message) {
  const char* signature = l_dbus_message_get_signature(message);
  if (!signature || signature[0] != 's') return std::nullopt;
  // The library reads arguments by the whole signature only: every
  // argument gets a slot large enough for any type (a basic value or an
  // iterator), and a signature has at most 255 of them.
  constexpr size_t kSlots = 255;
  std::array<l_dbus_message_iter, kSlots> slots{};
  bool read = [&]<size_t... I>(std::index_sequence<I...>) {
    return l_dbus_message_get_arguments(message, signature, &slots[I]...);
  }
  (std::make_index_sequence<kSlots>{});
  if (!read) return std::nullopt;
  const char* text = nullptr;
  std::memcpy(&text, &slots[0], sizeof text);
  return text ? std::optional<std::string>(text) : std::nullopt;
}

}  // namespace launcher::system
