/*
 * Checks the rules that tie paths to application bundles: which names count as bundles, what
 * remains without the suffix, and which bundle an executable belongs to.
 */
#include "common/bundle_layout.h"

#include <gtest/gtest.h>

using namespace common;
using namespace common::bundle_layout;

TEST(BundleLayout, NamesAndBaseNames) {
  struct Case {
    std::string path;
    bool bundleName;       // of the last component
    std::string baseName;  // bundleBaseName(path)
  } cases[] = {
      {"/Applications/Example.app", true, "Example"},
      {"Example.app", true, "Example"},
      {"/A/My Client.app", true, "My Client"},
      {"/A/a.app", true, "a"},
      {"/A/.app", false, ".app"},
      {"/A/x.app.app", true, "x.app"},
      {"/A/tool.apps", false, "tool.apps"},
      {"/A/Tool.APP", false, "Tool.APP"},
      {"/A/Example.app/", false, ""},
      {"/A.app/tool", false, "tool"},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The suffix counts only in lower case, at the very end and after at least one character, so
    // .app alone is no bundle.
    EXPECT_EQ(isBundleName(lastComponent(c.path)), c.bundleName);
    EXPECT_EQ(bundleBaseName(c.path), c.baseName);
  }
}

TEST(BundleLayout, TheBundleOfAnExecutableIsThreeFoldersUp) {
  struct Case {
    std::string executable, bundle;
    bool inContentsMacOS;
  } cases[] = {
      {"/Applications/Example.app/Contents/MacOS/Example", "/Applications/Example.app", true},
      {"/x/Odd.bundle/Foo/Bar/Baz", "/x/Odd.bundle", false},
      {"/x/Odd/Contents/MacOS/Baz", "/x/Odd", true},
      {"/usr/bin/tool", "/", false},
      {"/a/b", "/", false},
      {"/MacOS/tool", "/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.executable);
    AbsolutePath url = AbsolutePath::fromPath(c.executable);
    // Three components go whatever their names: /x/Odd.bundle/Foo/Bar/Baz leaves /x/Odd.bundle. A
    // path too short for that stops at the root.
    EXPECT_EQ(bundleOfExecutable(url).path(), c.bundle);
    // Both folder names are needed, so /MacOS/tool does not count.
    EXPECT_EQ(isInContentsMacOS(url), c.inContentsMacOS);
  }
}
