#include "Brackwell/diagnostics.h"

#include <unistd.h>

#include <cerrno>

namespace brackwell {

void writeToStandardError(std::string_view line) {
  while (!line.empty()) {
    ssize_t n = write(STDERR_FILENO, line.data(), line.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    line.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace brackwell
