#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "launcher/brackwell.h"
#include "launcher/child_launch.h"
#include "launcher/diagnostics.h"
#include "launcher/supervision.h"
#include "common/argument_vector.h"
#include "common/bundle.h"
#include "common/process_info.h"
#include "common/scoped_fd.h"

extern char** environ;

using platform::FileURL;

void restartSignalHandler(int) { restartRequested.store(true); }

namespace brackwell {
namespace {

// The signals ignored when the process started, as the kernel reports them
// (this also covers the C library's internal signals, which sigaction
// cannot query).
sigset_t ignoredAtStart;

bool readIgnoredSignals(sigset_t& ignored) {
  platform::ScopedFD file(open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  if (!file.isValid()) return false;
  char buffer[4096];
  ssize_t n = read(file.get(), buffer, sizeof buffer - 1);
  file.reset();
  if (n <= 0) return false;
  buffer[n] = '\0';
  const char* line = std::strstr(buffer, "\nSigIgn:");
  if (!line) return false;
  unsigned long long mask = std::strtoull(line + 9, nullptr, 16);
  sigemptyset(&ignored);
  for (int signal = 1; signal <= 64; ++signal) {
    if (mask & (1ULL << (signal - 1))) sigaddset(&ignored, signal);
  }
  return true;
}

}  // namespace

void recordStartSignalDispositions() {
  if (!readIgnoredSignals(ignoredAtStart)) {
    sigemptyset(&ignoredAtStart);
    for (int signal = 1; signal <= SIGRTMAX; ++signal) {
      struct sigaction current {};
      if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
        sigaddset(&ignoredAtStart, signal);
      }
    }
  }
  // A reader of standard error that goes away must not end the supervisor:
  // the failed write is enough. The child gets the default back.
  ::signal(SIGPIPE, SIG_IGN);
}

// Every signal not ignored at start gets the default disposition in the
// child, whatever the launcher or a library set meanwhile; those ignored at
// start stay ignored.
sigset_t signalsToResetForChild() {
  sigset_t reset;
  sigemptyset(&reset);
  for (int signal = 1; signal <= 64; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP && sigismember(&ignoredAtStart, signal) != 1) {
      sigaddset(&reset, signal);
    }
  }
  return reset;
}

}  // namespace brackwell

void Brackwell::launchAsSupervisor(const FileURL& executable, const FileURL& bundlePath) {
  struct sigaction action {};
  action.sa_handler = restartSignalHandler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGUSR1, &action, nullptr);

  std::string identifier = brackwell::clientBundleIdentifier(platform::Bundle::atURL(bundlePath));
  platform::ArgumentVector argv(brackwell::childArguments(platform::process_info::arguments(),
                                                          executable.path(), bundlePath.path()));
  platform::ArgumentVector envp(brackwell::childEnvironment(environ, identifier));

  // The child starts with the dispositions the launcher was started with;
  // the signal mask is inherited as it is.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t reset = brackwell::signalsToResetForChild();
  posix_spawnattr_setsigdefault(&attributes, &reset);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int result =
      posix_spawn(&pid, executable.path().c_str(), nullptr, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  argv.reset();
  envp.reset();
  if (result != 0) {
    brackwell::writeToStandardError(brackwell::spawnFailureLine(result));
    std::exit(1);
  }
  childPID = pid;
  brackwell::superviseChild();
}
