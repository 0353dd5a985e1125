#pragma once

#include <string_view>

namespace platform {

/// The system log (NSLog): writes `message` exactly, as one line, to standard
/// error with a single write, and the same text to syslog at LOG_NOTICE.
/// The message is never taken as a format.
void systemLog(std::string_view message);

}  // namespace platform
