#include "launcher/diagnostics.h"

#include "launcher/system/standard_error.h"

namespace brackwell {

void writeToStandardError(std::string_view line) { platform::standard_error::writeLine(line); }

}  // namespace brackwell
