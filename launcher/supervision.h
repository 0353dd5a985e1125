#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/system_error.h"
#include "common/task.h"

/// The SIGUSR1 handler: stores true into restartRequested and nothing else.
void restartSignalHandler(int signal);

namespace launcher {

/// Supervises the child named by childPID: ends the process when the child
/// ends, passes on the signals that end a client, and restarts on request.
/// Never returns.
[[noreturn]] void superviseChild();

/// Whether a forwarded signal (kForwardedSignals) that reached the launcher
/// with `code` (si_code) from `sender` goes on to `child`: only one that a
/// process sent to the launcher. One that the kernel sent (the terminal's
/// keys and hang-up, which go to the whole foreground process group) or
/// that the child sent itself has already reached the child.
bool forwardsSignal(int code, pid_t sender, pid_t child);

/// What the restart procedure does to the world.
struct RestartPlatform {
  virtual ~RestartPlatform() = default;
  /// Stores false into restartRequested.
  virtual void clearRestartRequest() = 0;
  /// Starts the program and waits for its end, at most `bound`: past it the
  /// program is killed and collected. The error when it could not start or
  /// its end could not be collected.
  [[nodiscard]] virtual common::Result<common::task::ProgramEnding> runAndWait(
      const std::string& path, const std::vector<std::string>& arguments,
      std::chrono::seconds bound) = 0;
  virtual void signalChild(int signal) = 0;
  virtual void sleepMicroseconds(long microseconds) = 0;
  virtual void writeError(std::string_view line) = 0;
  /// Ends the process; a test's stand-in returns.
  virtual void exitProcess(int status) = 0;
};

/// How long the restart procedure waits for the restart command. The opener
/// returns once the new instance has started, in milliseconds; one that takes
/// longer is stuck (for instance on a standard error that nobody reads), and
/// meanwhile the launcher serves nothing else.
inline constexpr std::chrono::seconds kRestartCommandBound{5};

/// The restart: clear the request, run the restart command at `commandPath`
/// with "-n" and `bundlePath` (normalised once, when the launcher started)
/// and wait for it, at most
/// kRestartCommandBound; when it ran and succeeded, (for a child id above 0)
/// SIGTERM, a 100 ms pause and SIGKILL, then exit with status 0. When the
/// command could not start, failed, its end could not be collected, or it
/// did not end within the bound (and was killed), one line says why and the
/// procedure returns, leaving the child running; a later request tries again.
void runRestartProcedure(RestartPlatform& platform, const std::string& commandPath,
                         const std::string& bundlePath, int32_t childPID);

/// The line written when the restart poll's timer could not be made.
std::string restartTimerFailureLine(const std::string& error);

/// The line written when the main loop failed and the launcher ends (status 1).
std::string mainLoopFailureLine(const std::string& error);

/// The line written when the restart command could not be started.
std::string restartCommandFailureLine(const std::string& path, const std::string& error);

/// The line written when the restart command ran and failed, or did not
/// end within `bound`.
std::string restartCommandEndingLine(const std::string& path,
                                     const common::task::ProgramEnding& ending,
                                     std::chrono::seconds bound);

}  // namespace launcher
