/*
 * Answers the help and version options of a command-line tool and builds its usage messages. The
 * first argument alone decides: it is classified, then the matching text is printed, or control
 * goes back to the tool.
 */
#include "common/tool_options.h"

#include <algorithm>
#include <iostream>

#include "common/log.h"
#include "common/version.h"

namespace common {

StandardOption standardOption(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return StandardOption::none;
  if (arguments[0] == "--help" || arguments[0] == "-h") return StandardOption::help;
  if (arguments[0] == "--version") return StandardOption::version;
  return StandardOption::none;
}

std::string versionText(std::string_view program) {
  // The version macro must expand to a string literal, as it is joined to its neighbours at
  // compile time.
  return std::string(program) + " (Brackwell) " BRACKWELL_VERSION "\n";
}

std::string helpText(std::string_view usageLine, std::string_view description) {
  return std::string(usageLine) + "\n\n" + std::string(description);
}

std::string usageErrorLine(std::string_view program, std::string_view problem,
                           std::string_view usageLine) {
  return std::string(program) + ": " + std::string(problem) + "; " + std::string(usageLine);
}

std::string quotedWord(std::string_view word) { return "\"" + escapedForLog(word) + "\""; }

std::optional<int> answerStandardOption(int argc, char** argv, std::string_view program,
                                        std::string_view usageLine, std::string_view description) {
  // The min keeps the range valid when argc is 0: it is then empty. With argc 3, elements 1 and 2
  // are passed.
  switch (standardOption({argv + std::min(argc, 1), argv + argc})) {
    case StandardOption::help:
      std::cout << helpText(usageLine, description) << std::flush;
      return 0;
    case StandardOption::version:
      std::cout << versionText(program) << std::flush;
      return 0;
    case StandardOption::none:
      break;
  }
  // No value tells the caller to carry on, which a status of 0 could not.
  return std::nullopt;
}

}  // namespace common
