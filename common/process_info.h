#pragma once

#include <string>

namespace common::process_info {

/// The absolute path of the running executable.
std::string executablePath();
/// Whether the calling thread is the process's main (first) thread.
bool isMainThread();

}  // namespace common::process_info
