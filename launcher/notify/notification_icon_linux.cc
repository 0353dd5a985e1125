#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "common/xdg_folders.h"
#include "launcher/notify/notification_icon.h"

namespace launcher::notify {
namespace {

struct CloseFolder {
  void operator()(DIR* folder) const { closedir(folder); }
};

}  // namespace

std::string registrationDataFolder(const std::vector<std::string>& dataFolders,
                                   const std::string& identifier) {
  if (dataFolders.empty()) return "";
  if (identifier.empty() || identifier.find('/') != std::string::npos) return dataFolders.front();
  for (const auto& folder : dataFolders) {
    struct stat st;
    if (lstat((folder + "/applications/" + identifier + ".desktop").c_str(), &st) == 0) {
      return folder;
    }
  }
  return dataFolders.front();
}

std::vector<std::string> hicolorSizeFolders(const std::string& dataFolder) {
  std::string theme = dataFolder + "/icons/hicolor";
  std::unique_ptr<DIR, CloseFolder> folder(opendir(theme.c_str()));
  if (!folder) return {};
  std::vector<std::string> names;
  while (dirent* entry = readdir(folder.get())) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> sizes;
  for (const auto& name : names) sizes.push_back(theme + "/" + name);
  return sizes;
}

std::string lookUpNotificationIcon(const std::string& bundlePath,
                                   const std::optional<std::string>& iconFile,
                                   const std::string& identifier) {
  return notificationIcon(
      bundlePath, iconFile, identifier,
      hicolorSizeFolders(registrationDataFolder(common::xdg::dataFolders(), identifier)),
      [](const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
      });
}

}  // namespace launcher::notify
