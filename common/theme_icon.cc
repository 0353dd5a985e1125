/*
 * Builds icon paths by joining strings, without looking at the disk, so a candidate need not
 * exist.
 */
#include "common/theme_icon.h"

#include <algorithm>

namespace common::theme_icon {

std::string hicolorTheme(std::string_view dataFolder) {
  return std::string(dataFolder) + "/icons/hicolor";
}

std::vector<std::string> sizeFolders(std::string_view theme, std::vector<std::string> names) {
  // Sorts by characters, not by pixel size: "128x128" comes before "16x16", and "48x48" after
  // "256x256". This order carries through to iconCandidates.
  std::sort(names.begin(), names.end());
  std::vector<std::string> folders;
  folders.reserve(names.size());
  for (const auto& name : names) folders.push_back(std::string(theme) + "/" + name);
  return folders;
}

std::vector<std::string> iconCandidates(const std::vector<std::string>& sizeFolders,
                                        std::string_view name) {
  std::vector<std::string> candidates;
  // Two for each folder, one per extension below.
  candidates.reserve(sizeFolders.size() * 2);
  for (const auto& folder : sizeFolders) {
    for (const char* extension : {".png", ".svg"}) {
      candidates.push_back(folder + "/apps/" + std::string(name) + extension);
    }
  }
  return candidates;
}

}  // namespace common::theme_icon
