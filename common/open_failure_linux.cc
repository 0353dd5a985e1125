#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "common/guarded_file.h"
#include "common/open_failure.h"

namespace common::open_failure {
namespace {

// The files a theme icon of `name` may be, in the hicolor theme of the data
// folder `dataHome`: every size folder, PNG before SVG, folders by name.
std::vector<std::string> themeIconCandidates(const std::string& dataHome, const std::string& name) {
  std::string theme = dataHome + "/icons/hicolor";
  std::vector<std::string> sizes;
  if (DIR* folder = opendir(theme.c_str())) {
    while (dirent* entry = readdir(folder)) {
      std::string size = entry->d_name;
      if (size != "." && size != "..") sizes.push_back(size);
    }
    closedir(folder);
  }
  std::sort(sizes.begin(), sizes.end());
  std::vector<std::string> candidates;
  for (const auto& size : sizes) {
    for (const char* extension : {".png", ".svg"}) {
      candidates.push_back(theme + "/" + size + "/apps/" + name + extension);
    }
  }
  return candidates;
}

}  // namespace

ClientFace registeredClientFace(const std::vector<std::string>& dataFolders,
                                std::string_view identifier, std::string_view fallbackName) {
  std::optional<std::string> entry;
  std::string dataFolder;
  if (identifier.find('/') == std::string_view::npos && !identifier.empty()) {
    for (const auto& folder : dataFolders) {
      GuardedRead read =
          readGuardedFile(folder + "/applications/" + std::string(identifier) + ".desktop");
      if (read.outcome == GuardedRead::Outcome::missing) continue;
      // Something there that cannot be read still shadows what follows.
      if (read.outcome == GuardedRead::Outcome::read) entry = std::move(read.bytes);
      dataFolder = folder;
      break;
    }
  }
  return clientFace(
      identifier, entry, fallbackName,
      [&](const std::string& name) { return themeIconCandidates(dataFolder, name); },
      [](const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
      });
}

}  // namespace common::open_failure
