#include "launcher/start_signals.h"

#include <cstdlib>
#include <string>

namespace launcher {

std::optional<uint64_t> ignoredSignalMask(std::string_view status) {
  constexpr std::string_view kField = "\nSigIgn:";
  size_t at = status.find(kField);
  if (at == std::string_view::npos) return std::nullopt;
  // strtoull skips the tab after the colon and stops at the line's end.
  std::string rest(status.substr(at + kField.size()));
  return std::strtoull(rest.c_str(), nullptr, 16);
}

}  // namespace launcher
