// The one lookup of the XDG folders that every program uses.
#include "common/xdg_folders.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

using namespace common::xdg;
using test_support::ScopedEnvironmentVariable;
using Strings = std::vector<std::string>;

TEST(XdgFolders, OnlyAbsoluteValuesCountAndEmptyListsFallBack) {
  // The fallback paths are built from HOME, so it is fixed for the whole test.
  ScopedEnvironmentVariable home("HOME", "/home/u");
  struct Case {
    const char* name;
    std::optional<std::string> value;
    std::string dataHome;
    Strings dataDirs;
  } cases[] = {
      {"unset", std::nullopt, "/home/u/.local/share", {"/usr/local/share", "/usr/share"}},
      {"empty", "", "/home/u/.local/share", {"/usr/local/share", "/usr/share"}},
      {"absolute", "/x", "/x", {"/x"}},
      {"relative", "rel", "/home/u/.local/share", {}},
      {"a list with relative and empty entries", "/a::rel:/b", "/a::rel:/b", {"/a", "/b"}},
  };
  // Both variables get the same value but read it differently: "/a::rel:/b" stays one path for
  // dataHome, while dataDirs splits it into /a and /b. With "rel", dataDirs is empty, because the
  // defaults replace only an unset or empty variable, not a list whose entries were all dropped.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnvironmentVariable data("XDG_DATA_HOME", c.value);
    ScopedEnvironmentVariable dirs("XDG_DATA_DIRS", c.value);
    EXPECT_EQ(dataHome(), c.dataHome);
    EXPECT_EQ(dataDirs(), c.dataDirs);
  }
  ScopedEnvironmentVariable config("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnvironmentVariable configs("XDG_CONFIG_DIRS", std::nullopt);
  EXPECT_EQ(configHome(), "/home/u/.config");
  EXPECT_EQ(configDirs(), Strings{"/etc/xdg"});
  // Without the absolute filter the relative "a" and "c" stay, but the empty entry between the
  // colons is still dropped.
  EXPECT_EQ(listEntries("a:/b::c", /*absoluteOnly=*/false), (Strings{"a", "/b", "c"}));
}
