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

  pid_t pid = 0;
  int result =
      posix_spawn(&pid, executable.path().c_str(), nullptr, nullptr, argv.data(), envp.data());
  argv.reset();
  envp.reset();
  if (result != 0) {
    brackwell::writeToStandardError(brackwell::spawnFailureLine(result));
    std::exit(1);
  }
  childPID = pid;
  brackwell::superviseChild();
}
