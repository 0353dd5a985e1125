#include "launcher/supervision.h"

#include <signal.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "launcher/brackwell.h"
#include "launcher/diagnostics.h"
#include "launcher/system/child_process.h"
#include "common/file_url.h"
#include "launcher/system/main_queue.h"
#include "launcher/system/repeating_timer.h"
#include "common/task.h"

namespace brackwell {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(100);
constexpr long kTerminationGraceMicroseconds = 100000;

// The child, held by a pidfd for the life of the process.
std::unique_ptr<platform::ChildProcess> child;

class RealRestartPlatform : public RestartPlatform {
 public:
  platform::Result<void> runAndWait(const std::string& path,
                                    const std::vector<std::string>& arguments) override {
    return platform::task::runAndWait(path, arguments);
  }
  void signalChild(int signal) override {
    if (child) child->sendSignal(signal);
  }
  void sleepMicroseconds(long microseconds) override {
    // A signal must not cut the child's grace period short.
    timespec remaining{microseconds / 1000000, (microseconds % 1000000) * 1000};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
  }
  void writeError(std::string_view line) override { writeToStandardError(line); }
  void exitProcess(int status) override { std::exit(status); }
};

}  // namespace

std::string restartCommandFailureLine(const std::string& path, const std::string& error) {
  return "Could not run the restart command " + path + ": " + error + "\n";
}

void runRestartProcedure(RestartPlatform& platform, const std::string& commandPath,
                         const std::string& bundlePath, int32_t childPID) {
  std::string bundle = platform::FileURL::fromPath(bundlePath).path();
  if (auto ran = platform.runAndWait(commandPath, {"-n", bundle}); !ran) {
    platform.writeError(restartCommandFailureLine(commandPath, ran.error().description()));
  }
  if (childPID > 0) {
    platform.signalChild(SIGTERM);
    platform.sleepMicroseconds(kTerminationGraceMicroseconds);
    platform.signalChild(SIGKILL);
  }
  platform.exitProcess(0);
}

void superviseChild() {
  child = std::make_unique<platform::ChildProcess>(childPID);
  // The exit watch comes first, so that an exit already reported is served
  // before the first tick of the poll. Without a pidfd the poll itself looks
  // for the child's end on each tick, before the restart flag.
  bool watched = child->watchExit([] { std::exit(0); });
  auto tick = [watched] {
    if (!watched && child->hasEnded()) std::exit(0);
    if (restartRequested.load()) Brackwell::performRestartSync();
  };
  if (platform::scheduleRepeatingTimer(kPollInterval, tick)) platform::main_queue::runForever();
  writeToStandardError(restartTimerFailureLine(std::strerror(errno)));
  platform::main_queue::runForeverPolling(kPollInterval, tick);
}

std::string restartTimerFailureLine(const std::string& error) {
  return "Could not create the restart poll's timer: " + error + "; the main loop polls instead\n";
}

}  // namespace brackwell

void Brackwell::performRestartSync() {
  brackwell::RealRestartPlatform platform;
  brackwell::runRestartProcedure(platform, restartCommandPath, appBundlePath, childPID);
  std::abort();  // the procedure has ended the process
}
