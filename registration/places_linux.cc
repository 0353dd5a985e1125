#include <cstdlib>

#include "common/text.h"
#include "common/xdg_folders.h"
#include "registration/places.h"

namespace registration {

Places Places::fromEnvironment() {
  Places places{common::xdg::dataHome(), common::xdg::configHome(), common::xdg::dataDirs(),
                common::xdg::configDirs()};
  const char* current = std::getenv("XDG_CURRENT_DESKTOP");
  for (const std::string& desktop : common::xdg::listEntries(current ? current : "", false)) {
    if (desktop.find('/') != std::string::npos) continue;
    places.desktops.push_back(common::text::loweredASCII(desktop));
  }
  places.cacheHome = common::xdg::cacheHome();
  return places;
}

Places Places::forSystem(const std::string& dataFolder, const std::string& configFolder) {
  Places environment = fromEnvironment();
  Places places{dataFolder, configFolder};
  for (const std::string& dir : environment.dataDirs) {
    if (dir != dataFolder) places.dataDirs.push_back(dir);
  }
  for (const std::string& dir : environment.configDirs) {
    if (dir != configFolder) places.configDirs.push_back(dir);
  }
  // The system's defaults are read by every desktop: only its plain
  // mimeapps.list is written, and every desktop's list is read.
  places.desktops = environment.desktops;
  // Nothing of a user's cache belongs to a registration for every user.
  places.cacheHome = dataFolder;
  places.system = true;
  return places;
}

Places Places::forStage(const std::string& root) {
  Places places{root + "/usr/share", root + "/etc/xdg"};
  places.cacheHome = places.dataHome;
  places.system = true;
  places.stage = root;
  return places;
}

}  // namespace registration
