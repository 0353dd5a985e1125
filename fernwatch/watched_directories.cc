/*
 * Gathers the directories to watch into one ordered set, which drops duplicates, and formats such
 * a set as a log line.
 */
#include "fernwatch/watched_directories.h"

namespace fernwatch {

std::set<common::AbsolutePath> watchedDirectorySet(
    const std::string& homeDirectory, const std::function<bool(const std::string&)>& exists,
    const std::optional<std::vector<common::AbsolutePath>>& mountedVolumes) {
  // The home directory goes in without asking `exists`, so the set is never empty.
  std::set<common::AbsolutePath> directories{common::AbsolutePath::fromPath(homeDirectory)};
  for (std::string_view path : kFixedDirectories) {
    if (exists(std::string(path))) directories.insert(common::AbsolutePath::fromPath(path));
  }
  if (mountedVolumes) directories.insert(mountedVolumes->begin(), mountedVolumes->end());
  return directories;
}

std::string watchingDirectoriesLine(const std::set<common::AbsolutePath>& directories) {
  std::string line = "Watching directories: [";
  // Empty before the first URL only, so an empty set prints "[]" after the label.
  const char* separator = "";
  for (const auto& url : directories) {
    line += separator;
    line += url.text();
    separator = ", ";
  }
  line += "]";
  return line;
}

}  // namespace fernwatch
