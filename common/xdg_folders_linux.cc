/*
 * Looks up the environment on each call and falls back to the standard folders. Single folders go
 * through home, lists through dirs and listEntries, and both accept only paths that start with
 * '/'.
 */
#include <cstdlib>

#include "common/file_system.h"
#include "common/xdg_folders.h"

namespace common::xdg {
namespace {

std::string home(const char* variable, const char* fallbackBelowHome) {
  const char* value = std::getenv(variable);
  // The fallback serves for an unset, empty or relative value alike.
  if (value && value[0] == '/') return value;
  return file_system::homeDirectory() + fallbackBelowHome;
}

std::vector<std::string> dirs(const char* variable, std::string_view fallback) {
  const char* value = std::getenv(variable);
  // The fallback depends on the variable being empty, not the result: a list of relative paths
  // alone gives no folders.
  return listEntries(value && *value ? std::string_view(value) : fallback, /*absoluteOnly=*/true);
}

}  // namespace

std::string dataHome() { return home("XDG_DATA_HOME", "/.local/share"); }
std::string configHome() { return home("XDG_CONFIG_HOME", "/.config"); }
std::string cacheHome() { return home("XDG_CACHE_HOME", "/.cache"); }
std::vector<std::string> dataDirs() { return dirs("XDG_DATA_DIRS", "/usr/local/share:/usr/share"); }
std::vector<std::string> dataFolders() {
  std::vector<std::string> folders{dataHome()};
  for (auto& dir : dataDirs()) folders.push_back(std::move(dir));
  return folders;
}
std::vector<std::string> configDirs() { return dirs("XDG_CONFIG_DIRS", "/etc/xdg"); }

std::vector<std::string> listEntries(std::string_view list, bool absoluteOnly) {
  std::vector<std::string> entries;
  for (size_t start = 0; start <= list.size();) {
    // Without the cap, the last entry's npos plus one would wrap to 0 and the loop would start
    // over. With absoluteOnly, "/a::b" gives just "/a".
    size_t end = std::min(list.find(':', start), list.size());
    std::string_view entry = list.substr(start, end - start);
    if (!entry.empty() && (!absoluteOnly || entry[0] == '/')) entries.emplace_back(entry);
    start = end + 1;
  }
  return entries;
}

}  // namespace common::xdg
