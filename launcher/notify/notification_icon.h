#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The client's face on its notifications: the icon named as the
// notification's app_icon.

namespace launcher::notify {

/// The app_icon of the client whose bundle is at `bundlePath`, with
/// `iconFile` its "CFBundleIconFile" (none when absent or not text) and
/// `identifier` its bundle identifier:
///   - the icon that the registration installed into the user's hicolor
///     theme (or the system's, for a registration for every user) under
///     the name `identifier`, by its absolute path: the first
///     `<folder>/apps/<identifier>.png` or `.svg` that is a file, for the
///     folders of `themeSizeFolders` (the theme's size folders, full paths).
///     A path rather than the theme name, because a notification service
///     need not search the user's theme (dunst, as configured out of the
///     box, does not); the desktop entry's Icon= stays the theme name;
///   - otherwise the absolute path of the bundle's icon file in
///     Contents/Resources (the name as given when it ends in ".png" or
///     ".svg", else with ".png", then ".svg", appended), when it is a file;
///   - otherwise empty (no icon).
/// `isFile` tells whether a path names a regular file. Names that hold a
/// "/" or are "." or "..", and texts that are not valid UTF-8, are never used.
std::string notificationIcon(const std::string& bundlePath,
                             const std::optional<std::string>& iconFile,
                             const std::string& identifier,
                             const std::vector<std::string>& themeSizeFolders,
                             const std::function<bool(const std::string&)>& isFile);

/// The data folder of the registration of `identifier` that shows: the
/// first of `dataFolders` (the user's, then the system's) that holds
/// `applications/<identifier>.desktop`, as a user's own registration shadows
/// one for every user (entry and icon); the first of them when none does.
std::string registrationDataFolder(const std::vector<std::string>& dataFolders,
                                   const std::string& identifier);

/// notificationIcon, looked up on this machine now, in the hicolor theme of
/// registrationDataFolder() of the user's data folder and $XDG_DATA_DIRS.
std::string lookUpNotificationIcon(const std::string& bundlePath,
                                   const std::optional<std::string>& iconFile,
                                   const std::string& identifier);

}  // namespace launcher::notify
