/*
 * Turns the folders held in Places into ordered search paths, where the order of the pushes
 * decides which file wins.
 */
#include "registration/places.h"

namespace registration {

std::vector<std::string> Places::mimeappsLists() const {
  std::vector<std::string> folders{configHome};
  folders.insert(folders.end(), configDirs.begin(), configDirs.end());
  for (const std::string& root : applicationFolders()) folders.push_back(root);
  std::vector<std::string> lists;
  for (const std::string& folder : folders) {
    // Desktop-specific lists precede the folder's plain one: with desktops {"gnome"}, /etc/xdg
    // yields gnome-mimeapps.list, then mimeapps.list.
    for (const std::string& desktop : desktops) {
      lists.push_back(folder + "/" + desktop + "-mimeapps.list");
    }
    lists.push_back(folder + "/mimeapps.list");
  }
  return lists;
}

std::vector<std::string> Places::systemActionCandidates() const {
  std::vector<std::string> candidates;
  for (const std::string& dir : configDirs) candidates.push_back(dir + "/Thunar/uca.xml");
  return candidates;
}

std::vector<std::string> Places::applicationFolders() const {
  // installedEntries() takes index 0 for the user's folder, so this one must stay first.
  std::vector<std::string> folders{applications()};
  for (const std::string& dir : dataDirs) folders.push_back(dir + "/applications");
  return folders;
}

}  // namespace registration
