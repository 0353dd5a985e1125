#include <syslog.h>
#include <unistd.h>

#include <string>

#include "common/log.h"
#include "common/write_all.h"

namespace common {

void writeToStandardError(std::string_view line) {
  // A standard error that cannot be written leaves no one to tell.
  (void)writeAll(STDERR_FILENO, line);
}

void systemLog(std::string_view message) {
  std::string line = escapedForLog(message);
  syslog(LOG_NOTICE, "%s", line.c_str());
  writeToStandardError(line + "\n");
}

}  // namespace common
