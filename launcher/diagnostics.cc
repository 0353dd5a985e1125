/*
 * Passes finished lines on to the standard error writer, adding nothing itself.
 */
#include "launcher/diagnostics.h"

#include "launcher/system/standard_error.h"

namespace launcher {

void writeToStandardError(std::string_view line) {
  launcher::system::standard_error::writeLine(line);
}

}  // namespace launcher
