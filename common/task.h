#pragma once

#include <spawn.h>

#include <string>
#include <vector>

#include "common/system_error.h"

namespace platform::task {

/// How a program that was waited for ended.
struct ProgramEnding {
  /// Its exit status, when it exited.
  int exitStatus = 0;
  /// The signal that ended it; 0 when it exited.
  int signal = 0;
  bool succeeded() const { return signal == 0 && exitStatus == 0; }
  friend bool operator==(const ProgramEnding&, const ProgramEnding&) = default;
};

/// Starts the program at `path` with `arguments` (element 0 is set to the
/// path), inheriting this process's environment, working directory and
/// standard streams, and waits until it has ended. Its status is not read.
/// Fails with the spawn's error when the program could not be started.
Result<void> runAndWait(const std::string& path, const std::vector<std::string>& arguments);

/// As runAndWait, with the spawn's `attributes` (none: the program inherits
/// this process's signal mask and dispositions as the spawn passes them
/// on), and tells how the program ended.
Result<ProgramEnding> runAndWaitForEnding(const std::string& path,
                                          const std::vector<std::string>& arguments,
                                          const posix_spawnattr_t* attributes);

}  // namespace platform::task
