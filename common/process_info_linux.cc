#include <unistd.h>

#include "common/process_info.h"

namespace common::process_info {

std::string executablePath() {
  std::string buffer(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0) return {};
  buffer.resize(static_cast<size_t>(n));
  return buffer;
}

bool isMainThread() { return gettid() == getpid(); }

}  // namespace common::process_info
