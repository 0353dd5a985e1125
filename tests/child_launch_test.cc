/*
 * Checks the pieces from which a launcher puts together the start of a child process: the client
 * bundle found from argument zero, the child's arguments and environment, the bundle identifier
 * with its fallback, and the text for a failed spawn. Each piece is called by itself with given
 * values; no child is started. The working directory is process state that one test changes,
 * because relative paths are resolved against it, and that test sets it back at its end.
 */
#include "launcher/child_launch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "common/argument_vector.h"
#include "tests/support/test_support.h"

using namespace launcher;
using common::AbsolutePath;
using common::Bundle;
using common::PlistValue;

TEST(DeriveClientBundle, RemovesExactlyThreeComponents) {
  struct Case {
    std::string element0, bundle;
  } cases[] = {
      {"/Applications/Example.app/Contents/MacOS/Example", "/Applications/Example.app"},
      {"/x/Odd.bundle/Foo/Bar/Baz", "/x/Odd.bundle"},  // names are never compared
      {"/a/b", "/"},
      {"/Example", "/"},
      // Dot segments go first, by their text alone.
      {"/Apps/Example.app/Contents/MacOS/./Example", "/Apps/Example.app"},
      {"/Apps/Example.app/Contents/MacOS/../MacOS/Example", "/Apps/Example.app"},
      {"/Apps/Example.app/./Contents/x/../MacOS//Example", "/Apps/Example.app"},
      {"/../../Apps/Example.app/Contents/MacOS/Example", "/Apps/Example.app"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element0);
    // Dot segments and doubled slashes go before the three components are removed:
    // /Apps/Example.app/./Contents/x/../MacOS//Example is first
    // /Apps/Example.app/Contents/MacOS/Example. With fewer than three components the result stops
    // at the root.
    EXPECT_EQ(deriveClientBundle(c.element0).path(), c.bundle);
  }
}

TEST(DeriveClientBundle, RelativeElementZeroGivesTheSameBundleAsTheAbsolutePath) {
  test_support::TempDir root;
  std::string bundle = root / "Client.app";
  // Only the folders are made; there is no file Client, so the derivation must not need the
  // executable to exist.
  test_support::makeDirectories(bundle + "/Contents/MacOS");
  char* saved = getcwd(nullptr, 0);
  ASSERT_TRUE(saved);
  ASSERT_EQ(chdir((bundle + "/Contents/MacOS").c_str()), 0);
  for (const char* element0 : {"./Client", "../MacOS/Client", "Client", "./.././MacOS/Client",
                               "../../Contents/MacOS/Client"}) {
    SCOPED_TRACE(element0);
    EXPECT_EQ(deriveClientBundle(element0).path(), bundle);
  }
  EXPECT_EQ(deriveClientBundle(bundle + "/Contents/MacOS/Client").path(), bundle);
  ASSERT_EQ(chdir(saved), 0);
  free(saved);
}

TEST(ChildArguments, BuildsThePartVectors) {
  struct Case {
    std::vector<std::string> launcher, expected;
  } cases[] = {
      {{"/Applications/Example.app/Contents/MacOS/Example", "-x", "data.txt"},
       {"/F.app/Contents/Resources/Varnhold", "--bundle-path=/Applications/Example.app", "-x",
        "data.txt"}},
      {{"/Applications/Example.app/Contents/MacOS/Example"},
       {"/F.app/Contents/Resources/Varnhold", "--bundle-path=/Applications/Example.app"}},
      {{"Example", "--bundle-path=/other", ""},
       {"/F.app/Contents/Resources/Varnhold", "--bundle-path=/Applications/Example.app",
        "--bundle-path=/other", ""}},
      {{}, {"/F.app/Contents/Resources/Varnhold", "--bundle-path=/Applications/Example.app"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.launcher));
    // Element zero gives way to the child's path and --bundle-path comes directly after it; the
    // rest follows unchanged, even an empty argument or a second --bundle-path. An empty launcher
    // vector still gives both leading elements.
    EXPECT_EQ(childArguments(c.launcher, "/F.app/Contents/Resources/Varnhold",
                             "/Applications/Example.app"),
              c.expected);
  }
}

TEST(ChildEnvironment, DropsEveryIdentifierEntryAndAppendsTheNewOne) {
  struct Case {
    std::vector<const char*> env;
    std::vector<std::string> expected;
  } cases[] = {
      {{"TERM=xterm", "__CFBundleIdentifier=com.example.other", "LANG=C"},
       {"TERM=xterm", "LANG=C", "__CFBundleIdentifier=com.example.client"}},
      {{"__CFBundleIdentifier=a", "X=1", "__CFBundleIdentifier="},
       {"X=1", "__CFBundleIdentifier=com.example.client"}},
      {{}, {"__CFBundleIdentifier=com.example.client"}},
      {{"__CFBundleIdentifierX=1", "__cfbundleidentifier=2", "__CFBundleIdentifier"},
       {"__CFBundleIdentifierX=1", "__cfbundleidentifier=2", "__CFBundleIdentifier",
        "__CFBundleIdentifier=com.example.client"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.expected));
    // childEnvironment gets a bare pointer, so the list needs the null end that environ has; this
    // is why the loop variable is not const.
    c.env.push_back(nullptr);
    // An entry is dropped only when the name matches in case and is followed directly by the
    // equals sign.
    EXPECT_EQ(childEnvironment(c.env.data(), "com.example.client"), c.expected);
  }
}

TEST(ClientBundleIdentifier, FallsBackWithoutBundleOrIdentifier) {
  AbsolutePath url = AbsolutePath::fromPath("/Example.app");
  EXPECT_EQ(clientBundleIdentifier(std::nullopt), "com.zephrane.app");
  EXPECT_EQ(clientBundleIdentifier(Bundle(url, {})), "com.zephrane.app");
  EXPECT_EQ(clientBundleIdentifier(Bundle(url, {{"CFBundleIdentifier", PlistValue{true}}})),
            "com.zephrane.app");
  EXPECT_EQ(clientBundleIdentifier(
                Bundle(url, {{"CFBundleIdentifier", PlistValue{std::string("com.example.c")}}})),
            "com.example.c");
}

TEST(ArgumentVector, CopiesAndTerminates) {
  common::ArgumentVector v({"a", "", "b c"});
  EXPECT_STREQ(v.data()[0], "a");
  EXPECT_STREQ(v.data()[1], "");
  EXPECT_STREQ(v.data()[2], "b c");
  EXPECT_EQ(v.data()[3], nullptr);
  v.reset();
  // Even after reset the array has its null end, so it can still be read as an empty list.
  EXPECT_EQ(v.data()[0], nullptr);
}

TEST(SpawnFailureLine, HasThePerrorForm) {
  // posix_spawn returns its error number instead of setting errno, so the number is passed in.
  EXPECT_EQ(spawnFailureLine(ENOENT), "posix_spawn failed: No such file or directory\n");
}
