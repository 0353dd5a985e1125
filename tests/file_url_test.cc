/*
 * Builds a FileURL from path text with fromPath and compares what path() or text() gives back
 * after each operation. The paths need not exist, since only their text is compared. The working
 * directory alone comes from the system, for relative paths.
 */
#include "common/file_url.h"

#include <gtest/gtest.h>
#include <unistd.h>

using platform::FileURL;

TEST(FileURL, NormalisesAndManipulatesPaths) {
  struct Case {
    std::string in, path, parent;
  } cases[] = {
      {"/Applications/Example.app/", "/Applications/Example.app", "/Applications"},
      {"//a///b", "/a/b", "/a"},
      {"/", "/", "/"},
      {"/Example", "/Example", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    FileURL url = FileURL::fromPath(c.in);
    EXPECT_EQ(url.path(), c.path);
    EXPECT_EQ(url.removingLastComponent().path(), c.parent);
  }
  // The slash at the end of the appended part is dropped too.
  EXPECT_EQ(FileURL::fromPath("/a").appending("Contents/Resources/").path(),
            "/a/Contents/Resources");
  EXPECT_EQ(FileURL::fromPath("/a b%").text(), "file:///a b%");
}

TEST(FileURL, RelativePathCountsFromWorkingDirectory) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // In the root folder, cwd already ends in the slash, so plain joining would expect "//x/y".
  std::string expected = std::string(cwd) == "/" ? "/x/y" : std::string(cwd) + "/x/y";
  EXPECT_EQ(FileURL::fromPath("x/y").path(), expected);
}

// A ".." at the root has nothing to remove and vanishes: "/../../a" gives "/a".
TEST(FileURL, RemovingDotSegmentsWorksOnTheTextAlone) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"/a/b/c", "/a/b/c"},
      {"/a/./b/.", "/a/b"},
      {"/a/b/../c", "/a/c"},
      {"/a/b/..", "/a"},
      {"/..", "/"},
      {"/../../a", "/a"},
      {"/a/../..", "/"},
      {"/a/..b/.c/...", "/a/..b/.c/..."},  // names that merely begin with dots stay
      {"/", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(FileURL::fromPath(c.in).removingDotSegments().path(), c.out);
  }
}
