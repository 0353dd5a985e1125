#include <signal.h>
#include <spawn.h>

#include <cstdlib>

#include "common/argument_vector.h"
#include "common/bundle.h"
#include "launcher/brackwell.h"
#include "launcher/child_launch.h"
#include "launcher/diagnostics.h"
#include "launcher/start_signals.h"
#include "launcher/supervision.h"

extern char** environ;

using platform::AbsolutePath;

void restartSignalHandler(int) { restartRequested.store(true); }

void Brackwell::launchAsSupervisor(const AbsolutePath& executable, const AbsolutePath& bundlePath) {
  struct sigaction action {};
  action.sa_handler = restartSignalHandler;
  (void)sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  // These fail only for an invalid signal number: SIGUSR1 is valid.
  (void)sigaction(SIGUSR1, &action, nullptr);

  std::string identifier = brackwell::clientBundleIdentifier(platform::Bundle::atURL(bundlePath));
  platform::ArgumentVector argv(
      brackwell::childArguments(launcherState().arguments, executable.path(), bundlePath.path()));
  platform::ArgumentVector envp(brackwell::childEnvironment(environ, identifier));

  // From here on the signals that end a client wait for the main loop,
  // which passes them on to the child; the child itself starts with the
  // mask and dispositions the launcher was started with.
  sigset_t forwarded = brackwell::signalsToForward();
  sigset_t before;
  // Fails only for an invalid `how`.
  (void)sigprocmask(SIG_BLOCK, &forwarded, &before);
  pid_t pid = 0;
  int result = [&] {
    brackwell::SpawnAsStarted spawn;
    return posix_spawn(&pid, executable.path().c_str(), nullptr, spawn.attributes(), argv.data(),
                       envp.data());
  }();
  argv.reset();
  envp.reset();
  if (result != 0) {
    brackwell::writeToStandardError(brackwell::spawnFailureLine(result));
    // With no child, a signal that came meanwhile has its usual effect.
    (void)sigprocmask(SIG_SETMASK, &before, nullptr);
    std::exit(1);
  }
  launcherState().childPID = pid;
  brackwell::superviseChild();
}
