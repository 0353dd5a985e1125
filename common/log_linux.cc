#include <syslog.h>
#include <unistd.h>

#include <string>

#include "common/log.h"
#include "common/write_all.h"

namespace common {

void writeErrorLine(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  // A standard error that cannot be written leaves no one to tell.
  (void)writeAll(STDERR_FILENO, text);
}

void systemLog(std::string_view message) {
  std::string line = escapedForLog(message);
  syslog(LOG_NOTICE, "%s", line.c_str());
  writeErrorLine(line);
}

}  // namespace common
