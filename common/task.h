#pragma once

#include <string>
#include <vector>

#include "common/system_error.h"

namespace platform::task {

/// Starts the program at `path` with `arguments` (element 0 is set to the
/// path), inheriting this process's environment, working directory and
/// standard streams, and waits until it has ended. Its status is not read.
/// Fails with the spawn's error when the program could not be started.
Result<void> runAndWait(const std::string& path, const std::vector<std::string>& arguments);

}  // namespace platform::task
