/*
 * Checks with tables of inputs how AbsolutePath normalises text into an absolute path, joins and
 * shortens it, and drops dot segments.
 */
#include "common/absolute_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

using common::AbsolutePath;

TEST(AbsolutePath, NormalisesAndManipulatesPaths) {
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
    AbsolutePath url = AbsolutePath::fromPath(c.in);
    EXPECT_EQ(url.path(), c.path);
    // The root is its own parent, so climbing from any path ends at / and not at an empty path.
    EXPECT_EQ(url.removingLastComponent().path(), c.parent);
  }
  EXPECT_EQ(AbsolutePath::fromPath("/a").appending("Contents/Resources/").path(),
            "/a/Contents/Resources");
  // text() leaves the space and the percent sign as they are, without URL escapes.
  EXPECT_EQ(AbsolutePath::fromPath("/a b%").text(), "file:///a b%");
}

TEST(AbsolutePath, RelativePathCountsFromWorkingDirectory) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // At the root the folder already ends in a slash; adding "/x/y" to it would expect //x/y.
  std::string expected = std::string(cwd) == "/" ? "/x/y" : std::string(cwd) + "/x/y";
  EXPECT_EQ(AbsolutePath::fromPath("x/y").path(), expected);
}

TEST(AbsolutePath, RemovingDotSegmentsWorksOnTheTextAlone) {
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
    // A .. at the root is dropped: /a/../.. goes from /a to / and stays there.
    EXPECT_EQ(AbsolutePath::fromPath(c.in).removingDotSegments().path(), c.out);
  }
}
