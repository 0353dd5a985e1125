#include <syslog.h>
#include <unistd.h>

#include <string>

#include "platform/log.h"
#include "platform/write_all.h"

namespace platform {

void systemLog(std::string_view message) {
  std::string line = escapedForLog(message);
  syslog(LOG_NOTICE, "%s", line.c_str());
  line.push_back('\n');
  // One write per line, so that lines of concurrent callers never interleave.
  writeAll(STDERR_FILENO, line);
}

}  // namespace platform
