#include "launcher/supervision.h"

#include <signal.h>

#include <chrono>
#include <string>

namespace launcher {
namespace {

constexpr long kTerminationGraceMicroseconds = 100000;

}  // namespace

bool forwardsSignal(int code, pid_t sender, pid_t childID) {
  bool sentByAProcess = code == SI_USER || code == SI_QUEUE || code == SI_TKILL;
  return sentByAProcess && sender != childID;
}

std::string restartCommandFailureLine(const std::string& path, const std::string& error) {
  return "Could not run the restart command " + path + ": " + error + "\n";
}

std::string restartCommandEndingLine(const std::string& path,
                                     const common::task::ProgramEnding& ending,
                                     std::chrono::seconds bound) {
  if (ending.outlivedBound) {
    return "The restart command " + path + " did not end within " + std::to_string(bound.count()) +
           " s\n";
  }
  if (ending.signal != 0) {
    return "The restart command " + path + " ended by signal " + std::to_string(ending.signal) +
           "\n";
  }
  return "The restart command " + path + " ended with status " + std::to_string(ending.exitStatus) +
         "\n";
}

void runRestartProcedure(RestartPlatform& platform, const std::string& commandPath,
                         const std::string& bundlePath, int32_t childPID) {
  // A request that arrives while the command runs is kept for a new attempt.
  platform.clearRestartRequest();
  // Signals that arrive meanwhile wait for the main loop, which serves them
  // once this returns without a restart.
  auto ran = platform.runAndWait(commandPath, {"-n", bundlePath}, kRestartCommandBound);
  // Without a new instance the client stays as it is.
  if (!ran) {
    platform.writeError(restartCommandFailureLine(commandPath, ran.error().description()));
    return;
  }
  if (!ran.value().succeeded()) {
    platform.writeError(restartCommandEndingLine(commandPath, ran.value(), kRestartCommandBound));
    return;
  }
  if (childPID > 0) {
    platform.signalChild(SIGTERM);
    platform.sleepMicroseconds(kTerminationGraceMicroseconds);
    platform.signalChild(SIGKILL);
  }
  platform.exitProcess(0);
}

std::string mainLoopFailureLine(const std::string& error) {
  return "The main loop stopped: " + error + "; the launcher ends and leaves the child running\n";
}

std::string restartTimerFailureLine(const std::string& error) {
  return "Could not create the restart poll's timer: " + error + "; the main loop polls instead\n";
}

}  // namespace launcher
