#include "launcher/notify/notification_icon.h"

#include "common/text.h"
#include "common/theme_icon.h"

namespace launcher::notify {
namespace {

bool isPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         common::text::isValidUTF8(name);
}

}  // namespace

std::string notificationIcon(const std::string& bundlePath,
                             const std::optional<std::string>& iconFile,
                             const std::string& identifier,
                             const std::vector<std::string>& themeSizeFolders,
                             const std::function<bool(const std::string&)>& isFile) {
  if (isPlainFileName(identifier)) {
    for (const std::string& installed :
         common::theme_icon::iconCandidates(themeSizeFolders, identifier)) {
      if (isFile(installed)) return installed;
    }
  }
  if (!iconFile || !isPlainFileName(*iconFile) || !common::text::isValidUTF8(bundlePath)) {
    return "";
  }
  std::string resources = bundlePath + "/Contents/Resources/";
  std::vector<std::string> candidates;
  if (iconFile->ends_with(".png") || iconFile->ends_with(".svg")) {
    candidates = {resources + *iconFile};
  } else {
    candidates = {resources + *iconFile + ".png", resources + *iconFile + ".svg"};
  }
  for (const std::string& candidate : candidates) {
    if (isFile(candidate)) return candidate;
  }
  return "";
}

}  // namespace launcher::notify
