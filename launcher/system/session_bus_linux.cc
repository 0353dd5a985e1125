#include "launcher/system/session_bus_linux.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <utility>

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
  SignalHandler handler;
  bool answered = false;
  bool refused = false;
};

// The matches sent, for the life of the connection (for the life of the process).
std::list<Match>& matches() {
  static std::list<Match> all;
  return all;
}

struct LocalMatch {
  SignalMatch match;
  SignalHandler handler;
};

// The local matches, for the life of the connection (for the life of the process).
std::list<LocalMatch>& localMatches() {
  static std::list<LocalMatch> all;
  return all;
}

int onMatch(sd_bus_message* signal, void* userdata, sd_bus_error*) {
  static_cast<Match*>(userdata)->handler(signal);
  return 0;
}

int onMatchInstalled(sd_bus_message* reply, void* userdata, sd_bus_error*) {
  auto* match = static_cast<Match*>(userdata);
  match->answered = true;
  match->refused = sd_bus_message_is_method_error(reply, nullptr) > 0;
  return 0;
}

void dropConnection(SessionBus& session, std::string why) {
  if (!session.bus) return;
  // Fails only for a bus that is attached to no loop: then there is nothing to detach.
  (void)sd_bus_detach_event(session.bus);
  // Closed now, without flushing: a stalled bus must not hold the process.
  ClosingBus(std::exchange(session.bus, nullptr)).reset();
  session.error = std::move(why);
  // The match slots went with the connection: nothing calls the records any more.
  matches().clear();
  localMatches().clear();
}

// Only the bus is served during its set-up: the loop serves nothing else yet.
constexpr int kMessagesPastTheBoundLimit = 256;

// Processes the connection until `done` holds, for at most what is left of
// the set-up bound: true once it holds, false when the bound passed first, or
// the bus's failure. What has already arrived is processed even past the
// bound (a few hundred messages at most, so that a flood cannot hold the
// process): answers that came while the process was busy elsewhere still count.
template <typename Done>
common::Result<bool> processUntil(sd_bus* bus, Done done) {
  int pastTheBound = 0;
  while (!done()) {
    uint64_t now = monotonicMicroseconds();
    if (now >= setUpDeadline && ++pastTheBound > kMessagesPastTheBoundLimit) return false;
    int r = sd_bus_process(bus, nullptr);
    if (r < 0) return common::SystemError{"sd_bus_process", -r};
    if (r > 0) continue;
    if (now >= setUpDeadline) return false;
    r = sd_bus_wait(bus, setUpDeadline - now);
    if (r < 0 && r != -EINTR) return common::SystemError{"sd_bus_wait", -r};
  }
  return true;
}

// Opens the connection: the address set before the bus starts, so that
// descriptor passing can still be refused (it cannot once a bus has started).
int openSessionBus(const std::string& address, sd_bus** result) {
  sd_bus* made = nullptr;
  int r = sd_bus_new(&made);
  if (r < 0) return r;
  ClosingBus bus(made);
  if ((r = sd_bus_set_address(bus.get(), address.c_str())) < 0 ||
      (r = sd_bus_set_bus_client(bus.get(), 1)) < 0 ||
      (r = sd_bus_negotiate_fds(bus.get(), 0)) < 0 ||
      // The loop is never left for an exit: at no time may the bus be
      // flushed with a wait.
      (r = sd_bus_set_close_on_exit(bus.get(), 0)) < 0 || (r = sd_bus_start(bus.get())) < 0) {
    return r;
  }
  *result = bus.release();
  return 0;
}

// One call waiting for its answer; the bus's slot owns it.
struct PendingCall {
  ReplyHandler handler;
};

void forgetCall(void* userdata) { delete static_cast<PendingCall*>(userdata); }

int onReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
  // The handler is taken: the slot, and this record with it, goes once this returns.
  ReplyHandler handler = std::move(static_cast<PendingCall*>(userdata)->handler);
  if (const sd_bus_error* error = sd_bus_message_get_error(reply)) {
    handler(nullptr,
            BusError{error->name ? error->name : "", error->message ? error->message : ""});
  } else {
    handler(reply, std::nullopt);
  }
  return 0;
}

}  // namespace

std::string escapedAddressValue(std::string_view value) {
  std::string escaped;
  for (char c : value) {
    bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                 (c != '\0' && std::strchr("-_/.\\*", c));
    if (plain) {
      escaped += c;
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      auto byte = static_cast<unsigned char>(c);
      escaped += {'%', kHex[byte >> 4], kHex[byte & 15]};
    }
  }
  return escaped;
}

std::optional<std::string> sessionBusAddress() {
  if (const char* address = secure_getenv("DBUS_SESSION_BUS_ADDRESS")) return address;
  const char* runtime = secure_getenv("XDG_RUNTIME_DIR");
  if (!runtime) return std::nullopt;
  return "unix:path=" + escapedAddressValue(std::string(runtime) + "/bus");
}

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
    std::optional<std::string> address = sessionBusAddress();
    if (!address) {
      result.error = std::string("Could not connect: ") + std::strerror(ENOMEDIUM);
      return result;
    }
    // Connecting only starts here: authentication, then Hello, go on as the
    // connection is processed, within the set-up bound.
    int r = openSessionBus(*address, &result.bus);
    if (r < 0) {
      result.bus = nullptr;
      result.error = std::string("Could not connect: ") + std::strerror(-r);
      return result;
    }
    r = sd_bus_attach_event(result.bus, main_queue::eventLoop(), SD_EVENT_PRIORITY_NORMAL);
    if (r < 0) dropConnection(result, std::string("Could not connect: ") + std::strerror(-r));
    return result;
  }();
  return session;
}

bool addMatchDuringSetUp(const SignalMatch& match, SignalHandler handler) {
  SessionBus& session = sessionBus();
  if (!session.bus) return false;
  Match& added = matches().emplace_back(Match{std::move(handler)});
  // Queued behind Hello: both go out together once authentication is accepted.
  int r = sd_bus_add_match_async(session.bus, nullptr, matchRule(match).c_str(), onMatch,
                                 onMatchInstalled, &added);
  if (r < 0) {
    dropConnection(session, std::string("AddMatch: ") + std::strerror(-r));
    return false;
  }
  // Whatever the bus has answered so far (the authentication) moves the
  // connection on, without waiting; a flood cannot hold the process here.
  for (int turns = 0; turns < kMessagesPastTheBoundLimit; ++turns) {
    r = sd_bus_process(session.bus, nullptr);
    if (r <= 0) break;
  }
  return true;
}

namespace {

bool selects(const std::string& wanted, const char* value) {
  return wanted.empty() || (value && wanted == value);
}

int onFiltered(sd_bus_message* message, void* userdata, sd_bus_error*) {
  const LocalMatch& local = *static_cast<LocalMatch*>(userdata);
  uint8_t type = 0;
  if (sd_bus_message_get_type(message, &type) < 0 || type != SD_BUS_MESSAGE_SIGNAL) return 0;
  const SignalMatch& m = local.match;
  if (selects(m.sender, sd_bus_message_get_sender(message)) &&
      selects(m.path, sd_bus_message_get_path(message)) &&
      selects(m.interface, sd_bus_message_get_interface(message)) &&
      selects(m.member, sd_bus_message_get_member(message))) {
    local.handler(message);
  }
  // Never consumed: the matches and other filters see the message too.
  return 0;
}

}  // namespace

bool addLocalMatch(const SignalMatch& match, SignalHandler handler) {
  SessionBus& session = sessionBus();
  if (!session.bus) return false;
  LocalMatch& added = localMatches().emplace_back(LocalMatch{match, std::move(handler)});
  // A filter sees every message the connection reads and asks nothing of the bus.
  if (sd_bus_add_filter(session.bus, nullptr, onFiltered, &added) < 0) {
    localMatches().pop_back();
    return false;
  }
  return true;
}

void askForSignals(const SignalMatch& match) {
  SessionBus& session = sessionBus();
  if (!session.bus) return;
  // The bus's rule only lets the signals through; they are handled by the
  // local matches, which see every message, so the match itself does nothing.
  // The slot floats with the connection.
  (void)sd_bus_add_match_async(
      session.bus, nullptr, matchRule(match).c_str(),
      [](sd_bus_message*, void*, sd_bus_error*) { return 0; }, nullptr, nullptr);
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
      processUntil(session.bus, [&all] { return all([](const Match& m) { return m.answered; }); });
  bool answered = processed.ok() && processed.value();
  bool refused = !all([](const Match& m) { return !m.refused; });
  if (answered && !refused) return true;
  dropConnection(session, answered ? "AddMatch refused"
                          : processed.ok()
                              ? "Timeout was reached"
                              : "Could not connect: " + processed.error().description());
  return false;
}

std::string busErrorDescription(const BusError& error) {
  // Failures made up by the bus library itself, worded as the users of the
  // other bus library already know them.
  if (error == kCallTimedOut) return "Timeout was reached";
  if (error == kConnectionTerminated) return "The connection is closed";
  if (error.name.empty()) return "Unknown error";
  return "GDBus.Error:" + error.name + ": " + error.message;
}

common::Result<void> callWithTimeout(BusMessage message, std::chrono::microseconds timeout,
                                     ReplyHandler handler) {
  SessionBus& session = sessionBus();
  if (!session.bus) return common::SystemError{"sd_bus_call_async", ENOTCONN};
  auto call = std::make_unique<PendingCall>(PendingCall{std::move(handler)});
  sd_bus_slot* made = nullptr;
  // A timeout of 0 would mean the library's default of 25 s.
  auto usec = static_cast<uint64_t>(std::max<int64_t>(timeout.count(), 1));
  int r = sd_bus_call_async(session.bus, &made, message.get(), onReply, call.get(), usec);
  if (r < 0) return common::SystemError{"sd_bus_call_async", -r};
  BusSlot slot(made);
  // The bus keeps the slot until the answer, the timeout or the connection's
  // end; the record goes with it. Neither fails for a slot just made.
  (void)sd_bus_slot_set_destroy_callback(slot.get(), forgetCall);
  call.release();
  (void)sd_bus_slot_set_floating(slot.get(), 1);
  return {};
}

std::optional<std::string_view> firstStringArgument(sd_bus_message* message) {
  char type = 0;
  const char* text = nullptr;
  // Read in place: the text stays in the message, however long it is.
  if (sd_bus_message_rewind(message, 1) < 0 ||
      sd_bus_message_peek_type(message, &type, nullptr) <= 0 || type != SD_BUS_TYPE_STRING ||
      sd_bus_message_read_basic(message, type, &text) < 0 || !text) {
    return std::nullopt;
  }
  return std::string_view(text);
}

}  // namespace launcher::system
