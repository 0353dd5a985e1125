#pragma once

#include <string>
#include <string_view>
#include <vector>

// The user's and the system's folders for data and configuration, as the
// XDG base-directory rules name them. A relative path in any of the
// variables is ignored, as the rules ask.

namespace common::xdg {

/// $XDG_DATA_HOME when it is absolute, else ~/.local/share.
std::string dataHome();
/// dataHome(), then dataDirs(): where a registration is looked for, the user's first.
std::vector<std::string> dataFolders();
/// $XDG_CONFIG_HOME when it is absolute, else ~/.config.
std::string configHome();
/// $XDG_CACHE_HOME when it is absolute, else ~/.cache.
std::string cacheHome();
/// The absolute entries of $XDG_DATA_DIRS; /usr/local/share, /usr/share when it is unset or empty.
std::vector<std::string> dataDirs();
/// The absolute entries of $XDG_CONFIG_DIRS; /etc/xdg when it is unset or empty.
std::vector<std::string> configDirs();

/// The non-empty entries of the colon-separated `list`; with `absoluteOnly`,
/// only those that start with '/'.
std::vector<std::string> listEntries(std::string_view list, bool absoluteOnly);

}  // namespace common::xdg
