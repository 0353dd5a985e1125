#pragma once

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "common/system_error.h"

namespace common {

/// Writes all of `bytes` to `fd`, going on after interruptions and short
/// writes. A line that fits the pipe or terminal buffer goes out in one write.
[[nodiscard]] inline Result<void> writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SystemError{"write", errno};
    // A write that takes nothing of what is left would only be tried again.
    if (n == 0) return SystemError{"write", EIO};
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace common
