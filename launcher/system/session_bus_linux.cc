#include "launcher/system/session_bus_linux.h"

#include <time.h>

#include <cerrno>
#include <cstring>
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

void dropConnection(SessionBus& session, std::string why) {
  if (!session.bus) return;
  // Fails only for a bus that is attached to no loop: then there is nothing to detach.
  (void)sd_bus_detach_event(session.bus);
  // Closed without flushing: a stalled bus must not hold the process.
  session.bus = sd_bus_close_unref(session.bus);
  session.error = std::move(why);
}

// One match: the caller's handler, and whether the bus has confirmed it.
struct Match {
  sd_bus_message_handler_t callback;
  void* userdata;
  bool answered = false;
  bool refused = false;
};

int onMatch(sd_bus_message* message, void* userdata, sd_bus_error* error) {
  auto* match = static_cast<Match*>(userdata);
  return match->callback(message, match->userdata, error);
}

int onMatchInstalled(sd_bus_message* reply, void* userdata, sd_bus_error*) {
  auto* match = static_cast<Match*>(userdata);
  match->answered = true;
  match->refused = sd_bus_message_is_method_error(reply, nullptr) > 0;
  return 0;
}

// Processes the connection until `done` holds, for at most what is left of
// the set-up bound: true once it holds, false when the bound passed first, or
// the bus's failure. What has already arrived is processed even past the
// bound (a few hundred messages at most, so that a flood cannot hold the
// process): answers that came while the process was busy elsewhere still count.
template <typename Done>
common::Result<bool> processUntil(sd_bus* bus, Done done) {
  constexpr int kMessagesPastTheBoundLimit = 256;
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

// The matches sent during set-up and not yet confirmed; they live as long as
// the connection (for the life of the process).
std::vector<Match*>& pendingMatches() {
  static std::vector<Match*> matches;
  return matches;
}

}  // namespace

SessionBus& sessionBus() {
  static SessionBus session = [] {
    SessionBus result;
    setUpDeadline =
        monotonicMicroseconds() +
        std::chrono::duration_cast<std::chrono::microseconds>(kSessionBusSetUpBound).count();
    // Connecting only starts here: authentication and Hello go on as the
    // connection is processed, within the set-up bound.
    int r = sd_bus_open_user(&result.bus);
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

bool addMatchDuringSetUp(const std::string& rule, sd_bus_message_handler_t callback,
                         void* userdata) {
  SessionBus& session = sessionBus();
  if (!session.bus) return false;
  auto* match = new Match{callback, userdata};
  int r =
      sd_bus_add_match_async(session.bus, nullptr, rule.c_str(), onMatch, onMatchInstalled, match);
  if (r < 0) {
    delete match;
    dropConnection(session, std::string("AddMatch: ") + std::strerror(-r));
    return false;
  }
  pendingMatches().push_back(match);
  // Whatever the bus has answered so far (the authentication) moves the
  // connection on, without waiting.
  while (sd_bus_process(session.bus, nullptr) > 0) {
  }
  return true;
}

bool completeSessionBusSetUp() {
  SessionBus& session = sessionBus();
  auto& pending = pendingMatches();
  if (!session.bus) return false;
  common::Result<bool> processed = processUntil(session.bus, [&pending] {
    for (const Match* match : pending) {
      if (!match->answered) return false;
    }
    return true;
  });
  bool answered = processed.ok() && processed.value();
  bool refused = false;
  for (const Match* match : pending) refused = refused || match->refused;
  if (answered && !refused) {
    pending.clear();
    return true;
  }
  // The floating slots go with the connection, and nothing calls the
  // records afterwards.
  dropConnection(session, answered ? "AddMatch refused"
                          : processed.ok()
                              ? "Timeout was reached"
                              : "Could not connect: " + processed.error().description());
  for (Match* match : pending) delete match;
  pending.clear();
  return false;
}

std::string busErrorDescription(const sd_bus_error* error) {
  if (!error || !error->name) return "Unknown error";
  std::string name = error->name;
  std::string message = error->message ? error->message : "";
  // Failures made up by the library itself, worded as the users of the
  // other bus library already know them.
  if (name == SD_BUS_ERROR_NO_REPLY && message == "Method call timed out") {
    return "Timeout was reached";
  }
  if (name == SD_BUS_ERROR_NO_REPLY && message == "Connection terminated") {
    return "The connection is closed";
  }
  return "GDBus.Error:" + name + ": " + message;
}

}  // namespace launcher::system
