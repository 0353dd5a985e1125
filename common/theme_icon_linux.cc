/*
 * Lists the hicolor folder and leaves the order to sizeFolders, as readdir promises none.
 */
#include <dirent.h>

#include <string>
#include <utility>

#include "common/owned.h"
#include "common/theme_icon.h"

namespace common::theme_icon {

std::vector<std::string> hicolorSizeFolders(std::string_view dataFolder) {
  std::string theme = hicolorTheme(dataFolder);
  common::Owned<DIR, closedir> folder(opendir(theme.c_str()));
  // Any failure of opendir gives an empty list, not an error.
  if (!folder) return {};
  std::vector<std::string> names;
  while (dirent* entry = readdir(folder.get())) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  return sizeFolders(theme, std::move(names));
}

}  // namespace common::theme_icon
