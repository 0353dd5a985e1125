#pragma once

#include <string>
#include <vector>

namespace platform::process_info {

/// The argument vector this process was started with, element 0 included.
std::vector<std::string> arguments();
/// The absolute path of the running executable.
std::string executablePath();
/// Whether the calling thread is the process's main (first) thread.
bool isMainThread();

}  // namespace platform::process_info
