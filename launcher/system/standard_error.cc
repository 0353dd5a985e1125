/*
 * Builds the text for standard error as plain strings, writing nothing and keeping no state.
 */
#include "launcher/system/standard_error.h"

#include <string>

namespace launcher::system::standard_error {

std::string lineAsWritten(std::string_view line) {
  std::string whole(line.substr(0, kLineByteLimit));
  // A 5000-byte line keeps its first 4095 bytes plus the newline; one of exactly 4096 stays
  // unchanged.
  if (line.size() > kLineByteLimit) whole.back() = '\n';
  return whole;
}

std::string droppedLinesLine(uint64_t count) {
  return std::to_string(count) + (count == 1 ? " line" : " lines") +
         " could not be written to standard error: it was not being read\n";
}

}  // namespace launcher::system::standard_error
