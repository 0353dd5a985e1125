/*
 * Filters an environment in one pass, comparing whole names against the launch variables.
 */
#include "opener/new_launch.h"

#include <algorithm>

namespace opener {

std::vector<std::string> newLaunchEnvironment(const std::vector<std::string>& environment) {
  std::vector<std::string> kept;
  for (const std::string& entry : environment) {
    size_t equals = entry.find('=');
    // Without '=', npos makes this the whole entry, which the test below then keeps, even a bare
    // "DESKTOP_STARTUP_ID".
    std::string_view name = std::string_view(entry).substr(0, equals);
    bool launchOwn = equals != std::string::npos &&
                     std::find(std::begin(kLaunchVariables), std::end(kLaunchVariables), name) !=
                         std::end(kLaunchVariables);
    if (!launchOwn) kept.push_back(entry);
  }
  return kept;
}

}  // namespace opener
