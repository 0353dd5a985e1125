#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/system_error.h"

namespace common::task {

/// How a program that was waited for ended.
struct ProgramEnding {
  /// Its exit status, when it exited.
  int exitStatus = 0;
  /// The signal that ended it; 0 when it exited.
  int signal = 0;
  /// Whether it was still running when the wait's bound had passed, and so
  /// was killed (SIGKILL) and collected.
  bool outlivedBound = false;
  bool succeeded() const { return signal == 0 && exitStatus == 0 && !outlivedBound; }
  friend bool operator==(const ProgramEnding&, const ProgramEnding&) = default;
};

/// Starts the program at `path` with `arguments` (element 0 is set to the
/// path), inheriting this process's environment, working directory and
/// standard streams, and waits until it has ended. Its status is not read.
/// Fails with the spawn's error when the program could not be started, and
/// with the wait's when its end could not be collected.
Result<void> runAndWait(const std::string& path, const std::vector<std::string>& arguments);

/// What starts a program, in posix_spawn's shape: the new process's id into
/// `pid`, 0 or the error number.
using Spawner =
    std::function<int(pid_t& pid, const char* path, char* const argv[], char* const envp[])>;

/// Starts the program at `path` with `arguments` as runAndWait does, through
/// `spawner` (none: posix_spawn, the program inheriting this process's signal
/// mask and dispositions as the spawn passes them on); its process id.
[[nodiscard]] Result<pid_t> start(const std::string& path,
                                  const std::vector<std::string>& arguments,
                                  const Spawner& spawner = {});

/// Waits for the end of `pid`, a child of this process that nothing else
/// collects, and tells how it ended. A signal that interrupts the wait does
/// not end it. With a `bound`, a program still running once the bound has
/// passed is killed with SIGKILL and collected. Fails when the end cannot be
/// collected (ECHILD: the child was collected elsewhere, or the kernel did so
/// because SIGCHLD is ignored): nothing then tells how it ended.
[[nodiscard]] Result<ProgramEnding> waitForEnding(
    pid_t pid, std::optional<std::chrono::milliseconds> bound = std::nullopt);

}  // namespace common::task
