#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "common/scoped_fd.h"
#include "launcher/start_signals.h"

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
  std::optional<uint64_t> mask =
      ignoredSignalMask(std::string_view(buffer, static_cast<size_t>(n)));
  if (!mask) return false;
  (void)sigemptyset(&ignored);
  for (int signal = 1; signal <= 64; ++signal) {
    if (*mask & (1ULL << (signal - 1))) (void)sigaddset(&ignored, signal);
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
  reset_ = signalsToReset();
  (void)posix_spawnattr_setsigdefault(attributes_.get(), &reset_);
  (void)posix_spawnattr_setsigmask(attributes_.get(), &atStart.blocked);
  (void)posix_spawnattr_setflags(attributes_.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  childSignalIgnored_ = sigismember(&atStart.ignored, SIGCHLD) == 1;
}

int SpawnAsStarted::spawn(pid_t& pid, const char* path, char* const argv[],
                          char* const envp[]) const {
  if (childSignalIgnored_) return spawnIgnoringChildSignal(pid, path, argv, envp);
  return posix_spawn(&pid, path, nullptr, attributes_.get(), argv, envp);
}

int SpawnAsStarted::spawnIgnoringChildSignal(pid_t& pid, const char* path, char* const argv[],
                                             char* const envp[]) const {
  // The new process reports a failed exec through this pipe; a successful
  // exec closes it, and the parent reads nothing.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  common::ScopedFD reader(report[0]);
  common::ScopedFD writer(report[1]);
  // No handler of the launcher's may run in the new process before its exec.
  sigset_t all;
  sigset_t before;
  (void)sigfillset(&all);
  (void)sigprocmask(SIG_SETMASK, &all, &before);
  pid_t child = fork();
  if (child == 0) {
    // Only calls that are safe after fork, up to the exec. Each of these
    // fails only for a signal that cannot be changed, which stays as it is.
    struct sigaction action {};
    (void)sigemptyset(&action.sa_mask);
    action.sa_handler = SIG_DFL;
    for (int signal = 1; signal <= 64; ++signal) {
      if (sigismember(&reset_, signal) == 1) (void)sigaction(signal, &action, nullptr);
    }
    action.sa_handler = SIG_IGN;
    (void)sigaction(SIGCHLD, &action, nullptr);
    (void)sigprocmask(SIG_SETMASK, &atStart.blocked, nullptr);
    // execve returns only when it failed, and errno says why.
    (void)execve(path, argv, envp);
    int error = errno;
    // The parent sees a short report as a failed exec all the same.
    (void)!write(report[1], &error, sizeof error);
    _exit(127);
  }
  int forkError = child < 0 ? errno : 0;
  (void)sigprocmask(SIG_SETMASK, &before, nullptr);
  if (forkError != 0) return forkError;
  writer.reset();
  int error = 0;
  ssize_t got;
  while ((got = read(reader.get(), &error, sizeof error)) < 0 && errno == EINTR) {
  }
  if (got == 0) {
    pid = child;
    return 0;
  }
  // The process that could not exec is collected here; nothing else knows it.
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  return got == static_cast<ssize_t>(sizeof error) ? error : EIO;
}

}  // namespace launcher
