/*
 * Writes the given text to standard error, adding no newline itself.
 */
#include "Brackwell/diagnostics.h"

#include "platform/write_all.h"

namespace brackwell {

void writeToStandardError(std::string_view line) { platform::writeAll(STDERR_FILENO, line); }

}  // namespace brackwell
