#pragma once

#include <string>
#include <vector>

namespace platform::task {

/// Whether a program could be started; `error` says why not.
struct LaunchResult {
  bool started = false;
  std::string error;
};

/// Starts the program at `path` with `arguments` (element 0 is set to the
/// path), inheriting this process's environment, working directory and
/// standard streams, and waits until it has ended. Its status is not read.
LaunchResult runAndWait(const std::string& path, const std::vector<std::string>& arguments);

}  // namespace platform::task
