// The bus-library prototype on libsystemd: sd-event as the loop (an io
// source on the child's pidfd, a time source re-armed every 100 ms), sd-bus
// for the session bus. See prototype.h for what it does.
#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include <cstdint>
#include <cstdlib>

#include "bench/bus_library/prototype.h"

namespace {

using namespace bus_library;

constexpr const char* kApplicationName = "sd-bus prototype";

sd_event* loop = nullptr;
sd_bus* bus = nullptr;
bool matchAnswered = false;
bool matchRefused = false;
pid_t child = -1;

void dropBus() {
  if (!bus) return;
  (void)sd_bus_detach_event(bus);
  // Closed without flushing: a stalled bus must not hold the process.
  bus = sd_bus_close_unref(bus);
}

int onMatchInstalled(sd_bus_message* reply, void*, sd_bus_error*) {
  matchAnswered = true;
  matchRefused = sd_bus_message_is_method_error(reply, nullptr) > 0;
  return 0;
}

int onNotifyReply(sd_bus_message*, void*, sd_bus_error*) { return 0; }

void notify(const char* summary) {
  sd_bus_message* message = nullptr;
  int r = sd_bus_message_new_method_call(bus, &message, kNotificationsService, kNotificationsPath,
                                         kNotificationsInterface, "Notify");
  if (r >= 0) {
    r = sd_bus_message_append(message, "susssasa{sv}i", kApplicationName, 0u, "", summary, "", 0, 0,
                              -1);
  }
  // A null slot makes the call's slot floating: the bus frees it with the reply.
  if (r >= 0) {
    (void)sd_bus_call_async(bus, nullptr, message, onNotifyReply, nullptr,
                            kNotifyTimeoutMicroseconds);
  }
  sd_bus_message_unref(message);
}

int onSignal(sd_bus_message* message, void*, sd_bus_error*) {
  // As the ELL prototype: anything but one string is ignored.
  if (sd_bus_message_has_signature(message, "s") <= 0) return 0;
  const char* text = nullptr;
  if (sd_bus_message_read_basic(message, SD_BUS_TYPE_STRING, &text) > 0) notify(text);
  return 0;
}

// Connects (sd-bus sends the authentication and Hello itself) and sends
// AddMatch behind them without waiting.
void startBusSetUp() {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return;
  if (sd_bus_open_user(&bus) < 0) {
    bus = nullptr;
    return;
  }
  if (sd_bus_attach_event(bus, loop, SD_EVENT_PRIORITY_NORMAL) < 0 ||
      sd_bus_add_match_async(bus, nullptr, kMatchRule, onSignal, onMatchInstalled, nullptr) < 0) {
    dropBus();
  }
}

// Runs the loop until the daemon has confirmed the match, for at most the
// set-up bound; a bus that has not confirmed it by then is dropped.
void completeBusSetUp(uint64_t deadline) {
  while (bus && !matchAnswered) {
    uint64_t now = monotonicMicroseconds();
    if (now >= deadline) break;
    if (sd_event_run(loop, deadline - now) < 0) break;
  }
  if (!matchAnswered || matchRefused) dropBus();
}

int onTick(sd_event_source* source, uint64_t, void*) {
  // Both fail only for a source of a loop that has ended.
  (void)sd_event_source_set_time_relative(source, kPollIntervalMicroseconds);
  (void)sd_event_source_set_enabled(source, SD_EVENT_ONESHOT);
  return 0;
}

int onChildEnded(sd_event_source*, int, uint32_t, void*) {
  return sd_event_exit(loop, reapedStatus(child));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  uint64_t deadline = monotonicMicroseconds() + kSetUpBoundMicroseconds;
  if (sd_event_default(&loop) < 0) return kFailureStatus;
  startBusSetUp();
  completeBusSetUp(deadline);

  child = spawnChild(argv + 1);
  if (child < 0) return kFailureStatus;
  int pidfd = openPidfd(child);
  sd_event_source* exitWatch = nullptr;
  if (pidfd < 0 || sd_event_add_io(loop, &exitWatch, pidfd, EPOLLIN, onChildEnded, nullptr) < 0) {
    return reapedStatus(child);
  }
  (void)sd_event_source_set_io_fd_own(exitWatch, 1);
  if (sd_event_add_time_relative(loop, nullptr, CLOCK_MONOTONIC, kPollIntervalMicroseconds, 0,
                                 onTick, nullptr) < 0) {
    return reapedStatus(child);
  }
  return sd_event_loop(loop);
}
