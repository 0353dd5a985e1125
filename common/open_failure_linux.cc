/*
 * Supplies clientFace with what lies on disk: the text of the client's desktop entry and the icon
 * files of the user's theme. A missing entry or theme folder is no error; the face then keeps its
 * fallback name or goes without an icon.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "common/guarded_file.h"
#include "common/open_failure.h"

namespace common::open_failure {
namespace {

// The files a theme icon of `name` may be, in the user's hicolor theme: every
// size folder, PNG before SVG, folders by name.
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
  // readdir promises no order, so sorting makes the choice of icon repeatable. The order is by
  // text, not by size: "128x128" comes before "48x48", and "scalable" after both.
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

ClientFace registeredClientFace(const std::string& dataHome, std::string_view identifier,
                                std::string_view fallbackName) {
  std::optional<std::string> entry;
  // The identifier becomes a file name below, so one with a slash could reach outside the
  // applications folder.
  if (identifier.find('/') == std::string_view::npos && !identifier.empty()) {
    GuardedRead read =
        readGuardedFile(dataHome + "/applications/" + std::string(identifier) + ".desktop");
    if (read.outcome == GuardedRead::Outcome::read) entry = std::move(read.bytes);
  }
  return clientFace(
      identifier, entry, fallbackName,
      [&](const std::string& name) { return themeIconCandidates(dataHome, name); },
      [](const std::string& path) {
        struct stat st;
        // stat follows symbolic links, so a link to a regular file counts as an icon.
        return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
      });
}

}  // namespace common::open_failure
