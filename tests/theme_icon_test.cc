/*
 * Makes size folders in a temporary icon theme and checks the order in which icon paths are
 * proposed for an id.
 */
#include "common/theme_icon.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

using common::theme_icon::hicolorSizeFolders;
using common::theme_icon::iconCandidates;

TEST(ThemeIcon, SizeFoldersByNameThenPngBeforeSvgInEach) {
  test_support::TempDir data;
  const std::string theme = data / "icons/hicolor";
  struct Case {
    const char* name;
    std::vector<std::string> made;  // below the theme, in this order
    std::vector<std::string> expected;
  } cases[] = {
      {"no theme", {}, {}},
      {"folders by name, whatever the order they were made in",
       {"scalable", "48x48", "256x256"},
       {theme + "/256x256/apps/id.png", theme + "/256x256/apps/id.svg",
        theme + "/48x48/apps/id.png", theme + "/48x48/apps/id.svg", theme + "/scalable/apps/id.png",
        theme + "/scalable/apps/id.svg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Just the size folders are made, without "apps" or an image inside, so a candidate is a path
    // to try and need not exist. Digits sort before letters, which puts scalable last.
    for (const std::string& size : c.made) test_support::makeDirectories(theme + "/" + size);
    EXPECT_EQ(iconCandidates(hicolorSizeFolders(data.path()), "id"), c.expected);
  }
}
