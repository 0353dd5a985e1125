#include "common/tool_options.h"

#include "common/version.h"

namespace platform {

StandardOption standardOption(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return StandardOption::none;
  if (arguments[0] == "--help") return StandardOption::help;
  if (arguments[0] == "--version") return StandardOption::version;
  return StandardOption::none;
}

std::string versionText(std::string_view program) {
  return std::string(program) + " (Brackwell) " BRACKWELL_VERSION "\n";
}

std::string helpText(std::string_view usageLine, std::string_view description) {
  return std::string(usageLine) + "\n\n" + std::string(description);
}

}  // namespace platform
