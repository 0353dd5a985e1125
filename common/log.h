#pragma once

#include <string>
#include <string_view>

namespace common {

/// `text` with every control character shown escaped, so that a text taken
/// from a path, a name or a payload can never break or forge a line: "\n",
/// "\r", "\t", and "\xHH" (lower-case hex) for the other C0 controls, DEL
/// and the UTF-8 forms of the C1 controls (U+0080 to U+009F, two escapes).
/// Every other byte, UTF-8 or not, stays as it is.
std::string escapedForLog(std::string_view text);

/// Writes `line`, composed in full and ending in a newline, to standard
/// error with a single write, so that lines of concurrent writers never
/// interleave; blocks until written. The one way a program here writes a
/// line to standard error, but for the launcher's own queue
/// (launcher/system/standard_error.h, the same contract), which never blocks.
void writeToStandardError(std::string_view line);

/// The system log (NSLog): writes `message`, its control characters
/// escaped (escapedForLog), as one line to standard error with a single
/// write, and the same text to syslog at LOG_NOTICE. The message is never
/// taken as a format.
void systemLog(std::string_view message);

}  // namespace common
