#include <algorithm>
#include <cstdlib>

#include "common/text.h"
#include "common/xdg_folders.h"
#include "registration/places.h"

namespace registration {

Places Places::fromEnvironment() {
  Places places{common::xdg::dataHome(), common::xdg::configHome(), common::xdg::dataDirs(),
                common::xdg::configDirs()};
  const char* current = std::getenv("XDG_CURRENT_DESKTOP");
  for (std::string desktop : common::xdg::listEntries(current ? current : "", false)) {
    if (desktop.find('/') != std::string::npos) continue;
    std::transform(desktop.begin(), desktop.end(), desktop.begin(), common::text::lowerASCII);
    places.desktops.push_back(desktop);
  }
  places.cacheHome = common::xdg::cacheHome();
  return places;
}

}  // namespace registration
