#include <signal.h>
#include <spawn.h>

#include <cstdlib>

#include "common/argument_vector.h"
#include "common/bundle.h"
#include "launcher/brackwell.h"
#include "launcher/child_launch.h"
#include "launcher/start_signals.h"
#include "launcher/supervision.h"
#include "launcher/system/standard_error.h"

extern char** environ;

using common::AbsolutePath;

void restartSignalHandler(int) { restartRequested.store(true); }

void Brackwell::launchAsSupervisor(const AbsolutePath& executable, const AbsolutePath& bundlePath) {
  struct sigaction action {};
  action.sa_handler = restartSignalHandler;
  (void)sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  // These fail only for an invalid signal number: SIGUSR1 is valid.
  (void)sigaction(SIGUSR1, &action, nullptr);

  std::string identifier = launcher::clientBundleIdentifier(common::Bundle::atURL(bundlePath));
  common::ArgumentVector argv(
      launcher::childArguments(launcherState().arguments, executable.path(), bundlePath.path()));
  common::ArgumentVector envp(launcher::childEnvironment(environ, identifier));

  // From here on the signals that end a client wait for the main loop,
  // which passes them on to the child; the child itself starts with the
  // mask and dispositions the launcher was started with.
  sigset_t forwarded = launcher::signalsToForward();
  sigset_t before;
  // Fails only for an invalid `how`.
  (void)sigprocmask(SIG_BLOCK, &forwarded, &before);
  pid_t pid = 0;
  int result = [&] {
    launcher::SpawnAsStarted spawn;
    return spawn.spawn(pid, executable.path().c_str(), argv.data(), envp.data());
  }();
  argv.reset();
  envp.reset();
  if (result != 0) {
    launcher::system::standard_error::writeLine(launcher::spawnFailureLine(result));
    // With no child, a signal that came meanwhile has its usual effect.
    (void)sigprocmask(SIG_SETMASK, &before, nullptr);
    std::exit(1);
  }
  launcherState().child.emplace(pid);
  launcher::superviseChild();
}
