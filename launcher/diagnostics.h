#pragma once

#include <string_view>

namespace launcher {

/// Writes `line`, composed in full by the caller, to standard error in one write.
void writeToStandardError(std::string_view line);

}  // namespace launcher
