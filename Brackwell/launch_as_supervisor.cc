#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>

#include "Brackwell/brackwell.h"
#include "Brackwell/child_launch.h"
#include "Brackwell/diagnostics.h"
#include "Brackwell/supervision.h"
#include "platform/bundle.h"
#include "platform/process_info.h"

extern char** environ;

using platform::FileURL;

void restartSignalHandler(int) { restartRequested.store(true); }

namespace brackwell {
namespace {

// The signals whose disposition was the default when the process started.
sigset_t defaultAtStart;

}  // namespace

void recordStartSignalDispositions() {
  sigemptyset(&defaultAtStart);
  for (int signal = 1; signal < SIGRTMAX + 1; ++signal) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      sigaddset(&defaultAtStart, signal);
    }
  }
  // A reader of standard error that goes away must not end the supervisor:
  // the failed write is enough. The child gets the default back.
  ::signal(SIGPIPE, SIG_IGN);
}

// The signals that had the default disposition at start and have another
// one now (set by the launcher or a library): the child gets them reset.
sigset_t signalsChangedSinceStart() {
  sigset_t changed;
  sigemptyset(&changed);
  for (int signal = 1; signal < SIGRTMAX + 1; ++signal) {
    struct sigaction current {};
    if (sigismember(&defaultAtStart, signal) == 1 && sigaction(signal, nullptr, &current) == 0 &&
        current.sa_handler != SIG_DFL) {
      sigaddset(&changed, signal);
    }
  }
  return changed;
}

}  // namespace brackwell

void Brackwell::launchAsSupervisor(const FileURL& executable, const FileURL& bundlePath) {
  struct sigaction action {};
  action.sa_handler = restartSignalHandler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGUSR1, &action, nullptr);

  std::string identifier = brackwell::clientBundleIdentifier(platform::Bundle::atURL(bundlePath));
  brackwell::CStringVector argv(brackwell::childArguments(platform::process_info::arguments(),
                                                          executable.path(), bundlePath.path()));
  brackwell::CStringVector envp(brackwell::childEnvironment(environ, identifier));

  // The child starts with the dispositions the launcher was started with;
  // the signal mask is inherited as it is.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t reset = brackwell::signalsChangedSinceStart();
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
