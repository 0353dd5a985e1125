// What the two bus-library prototypes share: the launcher's behaviour that
// does not touch the library (the child's spawn, its pidfd, its status), and
// the constants both use. Each prototype is one program on one library
// (prototype_sd_bus.cc: libsystemd's sd-event and sd-bus; prototype_ell.cc:
// ELL's l_main, l_io, l_timeout and l_dbus), doing the same as the other:
//   - connects to the session bus at $DBUS_SESSION_BUS_ADDRESS (none: goes on
//     without a bus, as the launcher does), says Hello, adds one match rule
//     and waits, at most kSetUpBound, for the daemon to confirm it before the
//     child is spawned (a bus that does not answer in time is dropped);
//   - posix_spawns argv[1..], watches it through a pidfd in the loop beside
//     a 100 ms repeating timer, and exits with the child's status;
//   - for each postNotification signal whose argument is one string, sends
//     one asynchronous Notify call with a reply timeout; the reply is consumed.
#pragma once

#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

extern char** environ;

namespace bus_library {

inline constexpr const char* kMatchRule =
    "type='signal',interface='com.zephrane',member='postNotification'";
inline constexpr const char* kSignalInterface = "com.zephrane";
inline constexpr const char* kSignalMember = "postNotification";
inline constexpr const char* kNotificationsService = "org.freedesktop.Notifications";
inline constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
inline constexpr const char* kNotificationsInterface = "org.freedesktop.Notifications";
/// The bound on connecting, Hello and the match's confirmation together.
inline constexpr uint64_t kSetUpBoundMicroseconds = 1'000'000;
/// How long a Notify call waits for its reply, as the launcher's budget.
inline constexpr uint64_t kNotifyTimeoutMicroseconds = 10'000'000;
/// The launcher's poll interval.
inline constexpr uint64_t kPollIntervalMicroseconds = 100'000;
/// The exit status when the child could not be started or watched.
inline constexpr int kFailureStatus = 127;

inline uint64_t monotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1'000'000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
}

/// Spawns argv[0] with argv and this process's environment; -1 on failure.
inline pid_t spawnChild(char** argv) {
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return -1;
  return pid;
}

/// A pidfd of `pid` (a child of ours, not yet reaped), or -1.
inline int openPidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

/// Reaps the child that has ended and gives the status to exit with: its
/// own, or 128 + the signal that ended it.
inline int reapedStatus(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return kFailureStatus;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return kFailureStatus;
}

}  // namespace bus_library
