#include <sys/stat.h>

#include "common/theme_icon.h"
#include "common/xdg_folders.h"
#include "launcher/notify/notification_icon.h"

namespace launcher::notify {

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

std::string lookUpNotificationIcon(const std::string& bundlePath,
                                   const std::optional<std::string>& iconFile,
                                   const std::string& identifier) {
  return notificationIcon(bundlePath, iconFile, identifier,
                          common::theme_icon::hicolorSizeFolders(
                              registrationDataFolder(common::xdg::dataFolders(), identifier)),
                          [](const std::string& path) {
                            struct stat st;
                            return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
                          });
}

}  // namespace launcher::notify
