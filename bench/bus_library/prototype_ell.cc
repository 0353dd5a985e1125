// The bus-library prototype on ELL (the Embedded Linux Library): l_main as
// the loop, an l_io on the child's pidfd, an l_timeout re-armed every 100 ms,
// l_dbus for the session bus. See prototype.h for what it does.
#include <ell/dbus.h>
#include <ell/io.h>
#include <ell/main.h>
#include <ell/timeout.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bench/bus_library/prototype.h"

namespace {

using namespace bus_library;

constexpr const char* kApplicationName = "ELL prototype";

l_dbus* bus = nullptr;
bool matchAnswered = false;
bool matchRefused = false;
pid_t child = -1;
int exitStatus = kFailureStatus;

void dropBus() {
  if (bus) l_dbus_destroy(bus);
  bus = nullptr;
}

void onDisconnect(void*) {
  // The connection is not destroyed inside its own callback: during the
  // set-up, completeBusSetUp drops it once the loop is back.
  matchAnswered = true;
  matchRefused = true;
}

void onMatchReply(l_dbus_message* reply, void*) {
  matchAnswered = true;
  matchRefused = l_dbus_message_is_error(reply);
}

// One Notify call in flight: l_dbus has no reply timeout, so each call
// carries its own l_timeout that cancels it.
struct NotifyCall {
  uint32_t serial = 0;
  l_timeout* timeout = nullptr;
};

void onNotifyReply(l_dbus_message*, void* data) {
  auto* call = static_cast<NotifyCall*>(data);
  if (call->timeout) l_timeout_remove(call->timeout);
  call->timeout = nullptr;
}

void onNotifyTimeout(l_timeout* timeout, void* data) {
  auto* call = static_cast<NotifyCall*>(data);
  l_timeout_remove(timeout);
  call->timeout = nullptr;
  // Cancelling frees the call through its destroy function.
  (void)l_dbus_cancel(bus, call->serial);
}

void notify(const char* summary) {
  l_dbus_message* message = l_dbus_message_new_method_call(
      bus, kNotificationsService, kNotificationsPath, kNotificationsInterface, "Notify");
  l_dbus_message_builder* builder = l_dbus_message_builder_new(message);
  uint32_t replacesId = 0;
  int32_t expireTimeout = -1;
  bool built = l_dbus_message_builder_append_basic(builder, 's', kApplicationName) &&
               l_dbus_message_builder_append_basic(builder, 'u', &replacesId) &&
               l_dbus_message_builder_append_basic(builder, 's', "") &&
               l_dbus_message_builder_append_basic(builder, 's', summary) &&
               l_dbus_message_builder_append_basic(builder, 's', "") &&
               l_dbus_message_builder_enter_array(builder, "s") &&
               l_dbus_message_builder_leave_array(builder) &&
               l_dbus_message_builder_enter_array(builder, "{sv}") &&
               l_dbus_message_builder_leave_array(builder) &&
               l_dbus_message_builder_append_basic(builder, 'i', &expireTimeout);
  if (built) l_dbus_message_builder_finalize(builder);
  l_dbus_message_builder_destroy(builder);
  if (!built) {
    l_dbus_message_unref(message);
    return;
  }
  auto* call = new NotifyCall;
  call->serial = l_dbus_send_with_reply(bus, message, onNotifyReply, call,
                                        [](void* data) { delete static_cast<NotifyCall*>(data); });
  if (call->serial == 0) return;  // not sent: the message and the call are freed already
  call->timeout =
      l_timeout_create_ms(kNotifyTimeoutMicroseconds / 1000, onNotifyTimeout, call, nullptr);
}

// l_dbus hands every signal to a registered function: the match rule only
// decides what the daemon sends.
void onSignal(l_dbus_message* message, void*) {
  const char* interface = l_dbus_message_get_interface(message);
  const char* member = l_dbus_message_get_member(message);
  if (!interface || !member || std::string_view(interface) != kSignalInterface ||
      std::string_view(member) != kSignalMember) {
    return;
  }
  const char* text = nullptr;
  // ELL reads arguments by the whole signature: anything but one string is ignored.
  if (!l_dbus_message_get_arguments(message, "s", &text)) return;
  notify(text);
}

// Connects, registers for signals and sends AddMatch: l_dbus holds it until
// its own Hello has been answered (the authentication and Hello are its own).
void startBusSetUp() {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return;
  bus = l_dbus_new_default(L_DBUS_SESSION_BUS);
  if (!bus) return;
  (void)l_dbus_set_disconnect_handler(bus, onDisconnect, nullptr, nullptr);
  if (l_dbus_register(bus, onSignal, nullptr, nullptr) == 0) {
    dropBus();
    return;
  }
  l_dbus_message* addMatch = l_dbus_message_new_method_call(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", L_DBUS_INTERFACE_DBUS, "AddMatch");
  if (!l_dbus_message_set_arguments(addMatch, "s", kMatchRule)) {
    l_dbus_message_unref(addMatch);
    dropBus();
    return;
  }
  if (l_dbus_send_with_reply(bus, addMatch, onMatchReply, nullptr, nullptr) == 0) dropBus();
}

// Runs the loop until the daemon has confirmed the match, for at most the
// set-up bound; a bus that has not confirmed it by then is dropped.
void completeBusSetUp(uint64_t deadline) {
  while (bus && !matchAnswered) {
    uint64_t now = monotonicMicroseconds();
    if (now >= deadline) break;
    l_main_iterate(static_cast<int>((deadline - now + 999) / 1000));
  }
  if (!matchAnswered || matchRefused) dropBus();
}

void onTick(l_timeout* timeout, void*) {
  l_timeout_modify_ms(timeout, kPollIntervalMicroseconds / 1000);
}

bool onChildEnded(l_io*, void*) {
  exitStatus = reapedStatus(child);
  (void)l_main_quit();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  uint64_t deadline = monotonicMicroseconds() + kSetUpBoundMicroseconds;
  if (!l_main_init()) return kFailureStatus;
  startBusSetUp();
  completeBusSetUp(deadline);

  child = spawnChild(argv + 1);
  if (child < 0) return kFailureStatus;
  int pidfd = openPidfd(child);
  l_io* exitWatch = pidfd >= 0 ? l_io_new(pidfd) : nullptr;
  if (!exitWatch || !l_io_set_read_handler(exitWatch, onChildEnded, nullptr, nullptr)) {
    return reapedStatus(child);
  }
  (void)l_io_set_close_on_destroy(exitWatch, true);
  if (!l_timeout_create_ms(kPollIntervalMicroseconds / 1000, onTick, nullptr, nullptr)) {
    return reapedStatus(child);
  }
  l_main_run();
  return exitStatus;
}
