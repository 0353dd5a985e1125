#include "launcher/start_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "common/scoped_fd.h"

// The signal-set calls here fail only for a number that is no signal the C
// library hands out (its own internal ones among them), which then stays out
// of the set, as it must: their results are not needed.

namespace launcher {
namespace {

// The signal state the process started with: the mask, and the signals
// ignored as the kernel reports them (this also covers the C library's
// internal signals, which sigaction cannot query).
struct StartSignals {
  sigset_t blocked;
  sigset_t ignored;
};
StartSignals atStart;

bool readIgnoredSignals(sigset_t& ignored) {
  common::ScopedFD file(open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  if (!file.isValid()) return false;
  char buffer[4096];
  ssize_t n = read(file.get(), buffer, sizeof buffer - 1);
  file.reset();
  if (n <= 0) return false;
  buffer[n] = '\0';
  const char* line = std::strstr(buffer, "\nSigIgn:");
  if (!line) return false;
  unsigned long long mask = std::strtoull(line + 9, nullptr, 16);
  (void)sigemptyset(&ignored);
  for (int signal = 1; signal <= 64; ++signal) {
    if (mask & (1ULL << (signal - 1))) (void)sigaddset(&ignored, signal);
  }
  return true;
}

// Every signal not ignored at start gets the default disposition, whatever
// the launcher or a library set meanwhile; those ignored at start stay ignored.
sigset_t signalsToReset() {
  sigset_t reset;
  (void)sigemptyset(&reset);
  for (int signal = 1; signal <= 64; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP && sigismember(&atStart.ignored, signal) != 1) {
      (void)sigaddset(&reset, signal);
    }
  }
  return reset;
}

}  // namespace

void recordStartSignalDispositions() {
  // Reading the mask cannot fail.
  (void)sigprocmask(SIG_BLOCK, nullptr, &atStart.blocked);
  if (!readIgnoredSignals(atStart.ignored)) {
    (void)sigemptyset(&atStart.ignored);
    for (int signal = 1; signal <= SIGRTMAX; ++signal) {
      struct sigaction current {};
      if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
        (void)sigaddset(&atStart.ignored, signal);
      }
    }
  }
  // A reader of standard error that goes away must not end the supervisor:
  // the failed write is enough. What the launcher starts gets the default back.
  // SIGPIPE is a valid signal that may be ignored: this cannot fail.
  (void)::signal(SIGPIPE, SIG_IGN);
  // A parent may leave SIGCHLD ignored across exec; then the kernel would
  // collect the restart command before the launcher learns how it ended,
  // and the child itself, whose id could then be reused. SIGCHLD is a valid
  // signal: this cannot fail.
  (void)::signal(SIGCHLD, SIG_DFL);
}

sigset_t signalsToForward() {
  sigset_t forwarded;
  (void)sigemptyset(&forwarded);
  for (int signal : kForwardedSignals) {
    if (sigismember(&atStart.blocked, signal) != 1 && sigismember(&atStart.ignored, signal) != 1) {
      (void)sigaddset(&forwarded, signal);
    }
  }
  return forwarded;
}

SpawnAsStarted::SpawnAsStarted() {
  // glibc's attribute calls only store what they are given: with valid
  // flags and signal sets they cannot fail.
  (void)posix_spawnattr_init(&attributes_);
  sigset_t reset = signalsToReset();
  (void)posix_spawnattr_setsigdefault(&attributes_, &reset);
  (void)posix_spawnattr_setsigmask(&attributes_, &atStart.blocked);
  (void)posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  // An ignored signal stays ignored across the spawn; SIGCHLD is valid.
  childSignalIgnored_ = sigismember(&atStart.ignored, SIGCHLD) == 1;
  if (childSignalIgnored_) (void)::signal(SIGCHLD, SIG_IGN);
}

SpawnAsStarted::~SpawnAsStarted() {
  if (childSignalIgnored_) (void)::signal(SIGCHLD, SIG_DFL);
  (void)posix_spawnattr_destroy(&attributes_);
}

}  // namespace launcher
