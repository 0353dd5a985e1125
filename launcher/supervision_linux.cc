#include <signal.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "launcher/brackwell.h"
#include "launcher/launcher_state.h"
#include "launcher/start_signals.h"
#include "launcher/supervision.h"
#include "launcher/system/child_process.h"
#include "launcher/system/main_queue.h"
#include "launcher/system/repeating_timer.h"
#include "launcher/system/standard_error.h"

namespace launcher {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(100);

class RealRestartPlatform : public RestartPlatform {
 public:
  void clearRestartRequest() override { restartRequested.store(false); }
  common::Result<common::task::ProgramEnding> runAndWait(const std::string& path,
                                                         const std::vector<std::string>& arguments,
                                                         std::chrono::seconds bound) override {
    // The restart command and the instance it opens start as the launcher did.
    SpawnAsStarted spawn;
    auto started = common::task::start(
        path, arguments,
        [&](pid_t& pid, const char* program, char* const argv[], char* const envp[]) {
          return spawn.spawn(pid, program, argv, envp);
        });
    if (!started) return started.error();
    return common::task::waitForEnding(started.value(), bound);
  }
  void signalChild(int signal) override {
    const auto& child = launcherState().child;
    if (child) child->sendSignal(signal);
  }
  void sleepMicroseconds(long microseconds) override {
    // A signal must not cut the child's grace period short.
    timespec remaining{microseconds / 1000000, (microseconds % 1000000) * 1000};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
  }
  void writeError(std::string_view line) override {
    launcher::system::standard_error::writeLine(line);
  }
  void exitProcess(int status) override { std::exit(status); }
};

// Passes each of the signals that the launcher blocked for it on to the
// child. A signal whose watch cannot be made is unblocked again: it keeps
// its usual effect on the launcher.
void forwardSignalsToChild() {
  sigset_t forwarded = signalsToForward();
  for (int signal : kForwardedSignals) {
    if (sigismember(&forwarded, signal) != 1) continue;
    common::Result<void> watched =
        launcher::system::main_queue::watchSignal(signal, [signal](int code, pid_t sender) {
          const launcher::system::ChildProcess& child = *launcherState().child;
          if (forwardsSignal(code, sender, child.pid())) child.sendSignal(signal);
        });
    if (!watched) {
      sigset_t one;
      (void)sigemptyset(&one);
      (void)sigaddset(&one, signal);
      // A signal the loop cannot watch keeps its usual effect. Building the
      // set fails only for an invalid signal, unblocking only for an invalid `how`.
      (void)sigprocmask(SIG_UNBLOCK, &one, nullptr);
    }
  }
}

}  // namespace

void superviseChild() {
  launcher::system::ChildProcess& child = *launcherState().child;
  // The exit watch comes first, so that an exit already reported is served
  // before the first tick of the poll. Without a pidfd the poll itself looks
  // for the child's end on each tick, before the restart flag.
  bool watched = child.watchExit([] { std::exit(0); }).ok();
  forwardSignalsToChild();
  auto tick = [watched, &child] {
    if (!watched && child.hasEnded()) std::exit(0);
    if (restartRequested.load()) Brackwell::performRestartSync();
  };
  common::Result<void> timer = launcher::system::scheduleRepeatingTimer(kPollInterval, tick);
  if (!timer)
    launcher::system::standard_error::writeLine(
        restartTimerFailureLine(timer.error().description()));
  common::SystemError loopError =
      timer ? launcher::system::main_queue::runForever()
            : launcher::system::main_queue::runForeverPolling(kPollInterval, tick);
  // A loop that cannot wait fails again at once on every turn: the launcher
  // can no longer supervise, and the child is left as it is.
  launcher::system::standard_error::writeLine(mainLoopFailureLine(loopError.description()));
  std::exit(1);
}

}  // namespace launcher

void Brackwell::performRestartSync() {
  launcher::RealRestartPlatform platform;
  const LauncherState& state = launcherState();
  launcher::runRestartProcedure(platform, state.restartCommandPath, state.appBundlePath,
                                state.childPID());
}
