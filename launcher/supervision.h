#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/system_error.h"

/// The SIGUSR1 handler: stores true into restartRequested and nothing else.
void restartSignalHandler(int signal);

namespace brackwell {

/// Notes which signals the process was started with ignored, for the child
/// to start with the same dispositions; then ignores SIGPIPE. First thing at
/// start-up.
void recordStartSignalDispositions();

/// Supervises the child named by childPID: ends the process when the child
/// ends and restarts on request. Never returns.
[[noreturn]] void superviseChild();

/// What the restart procedure does to the world.
struct RestartPlatform {
  virtual ~RestartPlatform() = default;
  /// Starts the program and waits for its end; the error when it could not start.
  virtual platform::Result<void> runAndWait(const std::string& path,
                                            const std::vector<std::string>& arguments) = 0;
  virtual void signalChild(int signal) = 0;
  virtual void sleepMicroseconds(long microseconds) = 0;
  virtual void writeError(std::string_view line) = 0;
  /// Ends the process; a test's stand-in returns.
  virtual void exitProcess(int status) = 0;
};

/// The restart: run the restart command at `commandPath` with "-n" and the
/// bundle path and wait for it, then (for a child id above 0) SIGTERM, a
/// 100 ms pause and SIGKILL, then exit with status 0.
void runRestartProcedure(RestartPlatform& platform, const std::string& commandPath,
                         const std::string& bundlePath, int32_t childPID);

/// The line written when the restart poll's timer could not be made.
std::string restartTimerFailureLine(const std::string& error);

/// The line written when the restart command could not be started.
std::string restartCommandFailureLine(const std::string& path, const std::string& error);

}  // namespace brackwell
