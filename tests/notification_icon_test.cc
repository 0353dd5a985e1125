/*
 * Checks notificationIcon against a table of cases without touching the disk: each row lists the
 * files that exist, and a lambda over that set answers whether a path is a file. The rows pin the
 * order of the search: a file named after the client's identifier in a theme folder, then the file
 * in the bundle's Resources that the icon name points to, then an empty string. An identifier or
 * icon name that is refused skips its own step only.
 */
#include "launcher/notify/notification_icon.h"

#include <gtest/gtest.h>

#include <set>

using launcher::notify::notificationIcon;

TEST(NotificationIcon, ThemeFileThenBundleFileThenNone) {
  const std::string bundle = "/A/Example.app";
  const std::string resources = bundle + "/Contents/Resources/";
  const std::string theme = "/home/u/.local/share/icons/hicolor";
  // These paths stop at the size folder. The expected results show that notificationIcon adds
  // "/apps/", the identifier and .png or .svg itself.
  const std::vector<std::string> sizes{theme + "/48x48", theme + "/scalable"};
  struct Case {
    const char* name;
    std::optional<std::string> iconFile;
    std::string identifier;
    // The paths that count as files in this row. Some are bait: resources + "sub/AppIcon.png" is
    // listed while the result must be empty, so the name was refused, not just missing.
    std::set<std::string> files;
    std::string expected;
  } cases[] = {
      {"installed into the theme as PNG",
       "AppIcon",
       "com.example.client",
       {theme + "/48x48/apps/com.example.client.png", resources + "AppIcon.png"},
       theme + "/48x48/apps/com.example.client.png"},
      {"installed into the theme as SVG",
       "AppIcon",
       "com.example.client",
       {theme + "/scalable/apps/com.example.client.svg"},
       theme + "/scalable/apps/com.example.client.svg"},
      {"the theme holds another client's icon",
       "AppIcon",
       "com.example.client",
       {theme + "/48x48/apps/com.example.other.png", resources + "AppIcon.png"},
       resources + "AppIcon.png"},
      {"name without extension: PNG first",
       "AppIcon",
       "com.example.client",
       {resources + "AppIcon.png", resources + "AppIcon.svg"},
       resources + "AppIcon.png"},
      {"name without extension: SVG",
       "AppIcon",
       "com.example.client",
       {resources + "AppIcon.svg"},
       resources + "AppIcon.svg"},
      {"name with its extension",
       "AppIcon.svg",
       "com.example.client",
       {resources + "AppIcon.svg", resources + "AppIcon.svg.png"},
       resources + "AppIcon.svg"},
      {"the named file is missing", "AppIcon", "com.example.client", {}, ""},
      {"no CFBundleIconFile", std::nullopt, "com.example.client", {resources + "AppIcon.png"}, ""},
      {"a name that leaves the folder",
       "../Secret",
       "com.example.client",
       {bundle + "/Contents/Secret.png"},
       ""},
      {"a name with a slash",
       "sub/AppIcon.png",
       "com.example.client",
       {resources + "sub/AppIcon.png"},
       ""},
      {"an identifier that is no icon name",
       "AppIcon",
       "../x",
       {theme + "/48x48/apps/../x.png", resources + "AppIcon.png"},
       resources + "AppIcon.png"},
      {"an empty identifier", "AppIcon", "", {theme + "/48x48/apps/.png"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Paths are compared as plain strings with no normalization, so a row must spell a path just
    // as notificationIcon builds it.
    auto isFile = [&](const std::string& path) { return c.files.count(path) > 0; };
    EXPECT_EQ(notificationIcon(bundle, c.iconFile, c.identifier, sizes, isFile), c.expected);
  }
}
