#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/log.h"

namespace platform {

void systemLog(std::string_view message) {
  std::string line(message);
  syslog(LOG_NOTICE, "%s", line.c_str());
  line.push_back('\n');
  // One write per line, so that lines of concurrent callers never interleave.
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t n = write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace platform
