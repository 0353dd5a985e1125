#include <sys/stat.h>

#include "common/guarded_file.h"
#include "common/open_failure.h"
#include "common/theme_icon.h"

namespace common::open_failure {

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
      [&](const std::string& name) {
        return theme_icon::iconCandidates(theme_icon::hicolorSizeFolders(dataFolder), name);
      },
      [](const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
      });
}

}  // namespace common::open_failure
