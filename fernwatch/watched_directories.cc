#include "fernwatch/watched_directories.h"

namespace finder_extension {

std::set<platform::AbsolutePath> watchedDirectorySet(
    const std::string& homeDirectory, const std::function<bool(const std::string&)>& exists,
    const std::optional<std::vector<platform::AbsolutePath>>& mountedVolumes) {
  std::set<platform::AbsolutePath> directories{platform::AbsolutePath::fromPath(homeDirectory)};
  for (std::string_view path : kFixedDirectories) {
    if (exists(std::string(path))) directories.insert(platform::AbsolutePath::fromPath(path));
  }
  if (mountedVolumes) directories.insert(mountedVolumes->begin(), mountedVolumes->end());
  return directories;
}

std::string watchingDirectoriesLine(const std::set<platform::AbsolutePath>& directories) {
  std::string line = "Watching directories: [";
  const char* separator = "";
  for (const auto& url : directories) {
    line += separator;
    line += url.text();
    separator = ", ";
  }
  line += "]";
  return line;
}

}  // namespace finder_extension
