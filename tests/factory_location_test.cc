/*
 * Checks how the Zephrane bundle is located and which Varnhold executable inside it is used. The
 * tests go from the inside out: the candidates within one bundle, the validity of a bundle, the
 * marker in a desktop entry's text, and last the full search through application folders and
 * registered entries. Bundles are real files in temporary folders, laid out by layOut. The
 * searches read HOME and, in the last test, the XDG data variables, so these must be set before
 * findVarnholdExecutable is called and stay set until it returns.
 */
#include <gtest/gtest.h>

#include "launcher/application_registry.h"
#include "launcher/brackwell.h"
#include "tests/support/test_support.h"

using common::AbsolutePath;
using common::PlistValue;
using test_support::TempDir;
using test_support::writeFile;

namespace {

// Both candidates are relative to the bundle. This one is preferred, and the nested one below is
// used when this one cannot be executed.
const std::string kFirst = "Contents/Resources/Varnhold";
const std::string kSecond = "Contents/Resources/Varnhold.app/Contents/MacOS/Varnhold";

// A candidate as a file with the given mode, or a directory when mode is 0.
struct Candidate {
  std::string relative;
  int mode;
};

// Contents/Resources is made even for an empty list, so a bundle without candidates fails
// validation for want of a candidate, not of the folder. A repeated call adds to the bundle and
// leaves earlier candidates in place.
void layOut(const std::string& bundle, const std::vector<Candidate>& candidates) {
  test_support::makeDirectories(bundle + "/Contents/Resources");
  for (const auto& c : candidates) {
    if (c.mode == 0) {
      test_support::makeDirectories(bundle + "/" + c.relative);
    } else {
      writeFile(bundle + "/" + c.relative, "#!/bin/sh\n", c.mode);
    }
  }
}

}  // namespace

TEST(FactoryLocation, CandidateOrderAndValidity) {
  // Validity asks less than finding an executable: a candidate that is a mode 0644 file or even a
  // directory makes the bundle valid, yet gives no executable. Only the bundle with no candidate
  // at all is invalid.
  struct Case {
    const char* name;
    std::vector<Candidate> candidates;
    std::optional<std::string> executable;
    bool valid;
  } cases[] = {
      {"both executable: first wins", {{kFirst, 0755}, {kSecond, 0755}}, kFirst, true},
      {"only nested", {{kSecond, 0755}}, kSecond, true},
      {"neither executable", {{kFirst, 0644}, {kSecond, 0644}}, std::nullopt, true},
      {"first not executable, second is", {{kFirst, 0644}, {kSecond, 0755}}, kSecond, true},
      {"first is a directory", {{kFirst, 0}}, std::nullopt, true},
      {"no candidates", {}, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, or candidates of the case before would still be in the bundle.
    TempDir dir;
    layOut(dir / "Zephrane.app", c.candidates);
    AbsolutePath factory = AbsolutePath::fromPath(dir / "Zephrane.app");
    auto found = Brackwell::getFactoryExecutable(factory);
    std::optional<std::string> expected;
    if (c.executable) expected = factory.appending(*c.executable).path();
    EXPECT_EQ(found ? std::optional(found->path()) : std::nullopt, expected);
    EXPECT_EQ(Brackwell::validateFactory(factory), c.valid);
  }
}

TEST(FactoryLocation, ValidateRejectsFilesAndBundlesWithoutResources) {
  TempDir dir;
  writeFile(dir / "Plain.app", "not a bundle");
  // Contents exists here but Resources does not, unlike the bundles made by layOut.
  test_support::makeDirectories(dir / "Bare.app/Contents");
  EXPECT_FALSE(Brackwell::validateFactory(AbsolutePath::fromPath(dir / "Plain.app")));
  EXPECT_FALSE(Brackwell::validateFactory(AbsolutePath::fromPath(dir / "Bare.app")));
  EXPECT_FALSE(Brackwell::validateFactory(AbsolutePath::fromPath(dir / "Missing.app")));
}

TEST(FactoryLocation, FindsTheFactoryThroughTheRegistry) {
  TempDir home;
  test_support::ScopedEnvironmentVariable scopedHome("HOME", home.path());

  EXPECT_FALSE(Brackwell::findVarnholdExecutable()) << "nothing registered";

  // Registered under another spelling of the identifier, but without an executable.
  std::string factory = home / "Applications/Zephrane.app";
  // The lookup further down succeeds only if identifiers are compared without regard to case.
  test_support::writeInfoPlist(
      factory, {{"CFBundleIdentifier", PlistValue{std::string("COM.Dulmex.ZEPHRANE")}}});
  layOut(factory, {{kFirst, 0644}});
  EXPECT_FALSE(Brackwell::findVarnholdExecutable()) << "registered but not executable";

  // The 0644 file from the first layOut is still there, so the search has to pass over it to reach
  // the nested executable.
  layOut(factory, {{kSecond, 0755}});
  auto found = Brackwell::findVarnholdExecutable();
  // Fatal on failure, because the next line dereferences the result.
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path(), factory + "/" + kSecond);
}

TEST(FactoryLocation, RegisteredBundleIsTheEntrysOwnershipMarker) {
  // The marker counts only in the [Desktop Entry] group, with an absolute path, and not when
  // Hidden=true. In "escaped path" the C++ literal yields the text /opt/a\\b\sc.app; the entry's
  // own escapes then turn the double backslash into one and \s into a space, giving /opt/a\b
  // c.app.
  struct Case {
    const char* name;
    std::string entry;
    std::optional<std::string> bundle;
  } cases[] = {
      {"marked", "[Desktop Entry]\nName=Z\nX-Brackwell-Bundle=/opt/Z.app\n", "/opt/Z.app"},
      {"escaped path", "[Desktop Entry]\nX-Brackwell-Bundle=/opt/a\\\\b\\sc.app\n",
       "/opt/a\\b c.app"},
      {"CRLF lines", "[Desktop Entry]\r\nX-Brackwell-Bundle=/opt/Z.app\r\n", "/opt/Z.app"},
      {"no marker", "[Desktop Entry]\nName=Z\nExec=/opt/Z.app/Contents/MacOS/Z\n", std::nullopt},
      {"marker in another group",
       "[Desktop Entry]\nName=Z\n[Desktop Action a]\n"
       "X-Brackwell-Bundle=/opt/Z.app\n",
       std::nullopt},
      {"relative path", "[Desktop Entry]\nX-Brackwell-Bundle=Z.app\n", std::nullopt},
      {"empty path", "[Desktop Entry]\nX-Brackwell-Bundle=\n", std::nullopt},
      {"hidden", "[Desktop Entry]\nHidden=true\nX-Brackwell-Bundle=/opt/Z.app\n", std::nullopt},
      {"not hidden", "[Desktop Entry]\nHidden=false\nX-Brackwell-Bundle=/opt/Z.app\n",
       "/opt/Z.app"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bundle = launcher::application_registry::registeredBundle(c.entry);
    EXPECT_EQ(bundle ? std::optional(bundle->path()) : std::nullopt, c.bundle);
  }
}

TEST(FactoryLocation, FindsARegisteredFactoryOutsideTheApplicationFolders) {
  // Ends right after the equals sign, so each case supplies the path and the line's end itself.
  const std::string marked = "[Desktop Entry]\nType=Application\nX-Brackwell-Bundle=";
  // An @ in an entry's text stands for the path of the bundle in Elsewhere, which is known only
  // once the case's folder exists. Thus "@/Contents" names a folder inside that bundle, not the
  // bundle.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> entries;  // path below the root, text
    bool inHomeApplications;
    const char* found;  // below the root
  } cases[] = {
      {"nothing registered", {}, false, nullptr},
      {"registered by the user",
       {{"data/applications/z.desktop", marked + "@\n"}},
       false,
       "Elsewhere/Zephrane.app"},
      {"registered in a system folder",
       {{"system/applications/z.desktop", marked + "@\n"}},
       false,
       "Elsewhere/Zephrane.app"},
      {"the user's entry of that name shadows the system's",
       {{"data/applications/z.desktop", "[Desktop Entry]\nName=Z\n"},
        {"system/applications/z.desktop", marked + "@\n"}},
       false,
       nullptr},
      {"removed by the user",
       {{"data/applications/z.desktop", marked + "@\nHidden=true\n"}},
       false,
       nullptr},
      {"a marker naming another bundle",
       {{"data/applications/z.desktop", marked + "@/Contents\n"}},
       false,
       nullptr},
      {"the application folders come first",
       {{"data/applications/z.desktop", marked + "@\n"}},
       true,
       "home/Applications/Zephrane.app"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    test_support::ScopedEnvironmentVariable home("HOME", root / "home");
    // The user's and the system's data folders are kept apart, so that two entries called
    // z.desktop can exist at once and the user's can hide the system's.
    test_support::ScopedEnvironmentVariable data("XDG_DATA_HOME", root / "data");
    test_support::ScopedEnvironmentVariable dirs("XDG_DATA_DIRS", root / "system");
    // This bundle exists in every case but lies in no application folder, so it can be found only
    // through an entry; "nothing registered" shows that its presence alone is not enough.
    std::vector<std::string> factories{root / "Elsewhere/Zephrane.app"};
    if (c.inHomeApplications) factories.push_back(root / "home/Applications/Zephrane.app");
    for (const std::string& factory : factories) {
      test_support::writeInfoPlist(
          factory, {{"CFBundleIdentifier", PlistValue{std::string("com.dulmex.Zephrane")}}});
      layOut(factory, {{kFirst, 0755}});
    }
    for (const auto& [path, text] : c.entries) {
      std::string entry = text;
      // Only the first @ is replaced, which suffices as no entry has more than one. An entry
      // without it is written as it stands.
      if (size_t at = entry.find('@'); at != std::string::npos) entry.replace(at, 1, factories[0]);
      writeFile(root / path, entry);
    }
    auto found = Brackwell::findVarnholdExecutable();
    std::optional<std::string> expected;
    // A null found leaves expected empty: the search must give nothing.
    if (c.found) expected = (root / c.found) + "/" + kFirst;
    EXPECT_EQ(found ? std::optional(found->path()) : std::nullopt, expected);
  }
}
