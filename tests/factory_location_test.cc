/*
 * Checks how the launcher finds a factory bundle and the program inside it. One test runs the
 * search on in-memory folders, entries and bundles that note their reads, so it pins the order and
 * extent of the search as well as its result. The rules for data folders, for owners and modes and
 * for the marker in an entry are tried on plain values. The other tests lay out bundles in
 * temporary folders and go through Brackwell; those that search point HOME there first, and the
 * XDG variables too where entries matter.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <set>

#include "launcher/application_registry.h"
#include "launcher/brackwell.h"
#include "launcher/trusted_path.h"
#include "tests/support/test_support.h"

using common::AbsolutePath;
using common::PlistValue;
using test_support::TempDir;
using test_support::writeFile;

namespace {

const std::string kFirst = "Contents/Resources/Varnhold";
const std::string kSecond = "Contents/Resources/Varnhold.app/Contents/MacOS/Varnhold";

// A candidate as a file with the given mode, or a directory when mode is 0.
struct Candidate {
  std::string relative;
  int mode;
};

void layOut(const std::string& bundle, const std::vector<Candidate>& candidates) {
  // Made even without candidates, so that a bundle with none fails validation for want of a
  // program and not for want of this folder. What an earlier call laid out stays, so two calls on
  // one bundle add up.
  test_support::makeDirectories(bundle + "/Contents/Resources");
  for (const auto& c : candidates) {
    if (c.mode == 0) {
      test_support::makeDirectories(bundle + "/" + c.relative);
    } else {
      writeFile(bundle + "/" + c.relative, "#!/bin/sh\n", c.mode);
    }
  }
}

namespace registry = launcher::application_registry;

// A registry world of folders, entries and bundles; records every read.
struct RecordedRegistry : registry::RegistryFiles {
  std::map<std::string, std::vector<std::string>> bundleFolders;  // folder: *.app names
  std::map<std::string, std::string> entries;                     // path: text
  std::map<std::string, std::string> identifiers;                 // bundle: CFBundleIdentifier
  std::set<std::string> untrusted;                                // bundles not to follow
  // One list for the four kinds of question, told apart by their first word, so an expected
  // sequence can mix folder listings, entry texts, bundle identifiers and questions about
  // following.
  std::vector<std::string> reads;

  std::vector<std::string> bundleNames(const std::string& folder) override {
    reads.push_back("list " + folder);
    // Operator [] makes an empty list for a folder the case did not name, so an unknown folder
    // reads as an empty one.
    return bundleFolders[folder];
  }
  std::vector<std::string> entryNames(const std::string& folder) override {
    reads.push_back("list " + folder);
    std::vector<std::string> names;
    // The map is sorted by path, so names come out in order however the case lists them. Matching
    // with the slash keeps out a sibling such as /d/applications2, and substr drops folder and
    // slash: /d/applications/a.desktop gives a.desktop.
    for (const auto& [path, text] : entries) {
      if (path.starts_with(folder + "/")) names.push_back(path.substr(folder.size() + 1));
    }
    return names;
  }
  std::optional<std::string> entryText(const std::string& path) override {
    // Noted before the entry is looked for, so a probe that finds nothing shows up too. The
    // expected lists rely on this for the places tried in vain.
    reads.push_back("entry " + path);
    auto found = entries.find(path);
    return found == entries.end() ? std::nullopt : std::optional(found->second);
  }
  std::optional<std::string> bundleIdentifier(const AbsolutePath& bundle,
                                              std::string_view) override {
    reads.push_back("plist " + bundle.path());
    auto found = identifiers.find(bundle.path());
    return found == identifiers.end() ? std::nullopt : std::optional(found->second);
  }
  // Not part of RegistryFiles: the test hands it to the search through Lookup. It writes to the
  // same list, which shows that a bundle's identifier is read before the question whether it may
  // be followed.
  bool mayFollow(const AbsolutePath& bundle) {
    reads.push_back("follow " + bundle.path());
    return !untrusted.contains(bundle.path());
  }
};

std::string marking(const std::string& bundle) {
  return "[Desktop Entry]\nType=Application\nX-Brackwell-Bundle=" + bundle + "\n";
}

}  // namespace

TEST(FactoryLocation, CandidateOrderAndTheExactSpelling) {
  // The two identifiers differ in case alone. The search prefers the first and settles for the
  // second when no bundle carries the exact one.
  const std::string exact = "com.dulmex.Zephrane", other = "com.dulmex.ZEPHRANE";
  const std::string user = "/d/applications", system = "/usr/share/applications";
  const std::string own = "/com.dulmex.Zephrane.desktop";
  // The reads of every likely place that holds nothing.
  const std::vector<std::string> likely{"plist /h/Applications/Zephrane.app",
                                        "plist /Applications/Zephrane.app", "entry " + user + own,
                                        "entry " + system + own};
  auto then = [](std::vector<std::string> first, const std::vector<std::string>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
  };
  // A read too many fails a case as much as a wrong result. Take the bundle in another spelling:
  // /h/Applications/Zephrane.app answers com.dulmex.ZEPHRANE and is kept in reserve, the other
  // three likely places hold nothing, then /h/Applications is listed. Real.app has the exact
  // identifier and ends the search, and Zephrane.app is not read a second time. Without Real.app
  // the remaining folders are listed as well, and the bundle in reserve is the result.
  struct Case {
    const char* name;
    std::map<std::string, std::vector<std::string>> bundleFolders;
    // A user's entry hides the system's entry of the same file name even if it has no marker. In
    // that case the system's file is not opened, neither by its name nor in the scan, and nothing
    // is found.
    std::map<std::string, std::string> entries;
    std::map<std::string, std::string> identifiers;
    // The question is put for bundles that an entry points to. One found in the application
    // folders is taken without it, which the last case shows by naming that very bundle here.
    std::set<std::string> untrusted;
    const char* found;
    std::vector<std::string> reads;
  } cases[] = {
      {"at ~/Applications/Zephrane.app nothing else is read",
       {{"/h/Applications", {"A.app", "Zephrane.app"}}},
       {{user + "/a.desktop", marking("/m/Dead.app")}},
       {{"/h/Applications/Zephrane.app", exact}},
       {},
       "/h/Applications/Zephrane.app",
       {"plist /h/Applications/Zephrane.app"}},
      {"at /Applications/Zephrane.app",
       {},
       {},
       {{"/Applications/Zephrane.app", exact}},
       {},
       "/Applications/Zephrane.app",
       {"plist /h/Applications/Zephrane.app", "plist /Applications/Zephrane.app"}},
      {"the factory's own entry before any scan and any other entry",
       {{"/h/Applications", {"A.app"}}},
       {{user + "/a.desktop", marking("/m/Dead.app")}, {system + own, marking("/o/Z.app")}},
       {{"/o/Z.app", exact}},
       {},
       "/o/Z.app",
       then(likely, {"plist /o/Z.app", "follow /o/Z.app"})},
      {"the user's entry of that name shadows the system's",
       {},
       {{user + own, "[Desktop Entry]\nName=Z\n"}, {system + own, marking("/o/Z.app")}},
       {{"/o/Z.app", exact}},
       {},
       nullptr,
       {"plist /h/Applications/Zephrane.app", "plist /Applications/Zephrane.app",
        "entry " + user + own, "list /h/Applications", "list /Applications", "list " + user,
        "list " + system}},
      {"another spelling at Zephrane.app loses to the exact one further on",
       {{"/h/Applications", {"Real.app", "Zephrane.app"}}},
       {},
       {{"/h/Applications/Zephrane.app", other}, {"/h/Applications/Real.app", exact}},
       {},
       "/h/Applications/Real.app",
       then(likely, {"list /h/Applications", "plist /h/Applications/Real.app"})},
      {"another spelling counts when none is exact",
       {{"/h/Applications", {"Zephrane.app"}}},
       {},
       {{"/h/Applications/Zephrane.app", other}},
       {},
       "/h/Applications/Zephrane.app",
       then(likely,
            {"list /h/Applications", "list /Applications", "list " + user, "list " + system})},
      {"a registered bundle in another spelling sorts first and loses",
       {},
       {{user + "/a.desktop", marking("/o/Fake.app")}, {user + "/b.desktop", marking("/o/Z.app")}},
       {{"/o/Fake.app", other}, {"/o/Z.app", exact}},
       {},
       "/o/Z.app",
       then(likely, {"list /h/Applications", "list /Applications", "list " + user,
                     "entry " + user + "/a.desktop", "plist /o/Fake.app", "follow /o/Fake.app",
                     "entry " + user + "/b.desktop", "plist /o/Z.app", "follow /o/Z.app"})},
      {"entries named after the identifier in another case come first in their folder",
       {},
       {{user + "/a.desktop", marking("/o/A.app")},
        {user + "/com.dulmex.ZEPHRANE.desktop", marking("/o/Z.app")}},
       {{"/o/A.app", "com.example.a"}, {"/o/Z.app", exact}},
       {},
       "/o/Z.app",
       then(likely, {"list /h/Applications", "list /Applications", "list " + user,
                     "entry " + user + "/com.dulmex.ZEPHRANE.desktop", "plist /o/Z.app",
                     "follow /o/Z.app"})},
      {"a registered bundle that may not be followed is passed over",
       {},
       {{user + own, marking("/tmp/Zephrane.app")}, {user + "/z.desktop", marking("/o/Z.app")}},
       {{"/tmp/Zephrane.app", exact}, {"/o/Z.app", exact}},
       {"/tmp/Zephrane.app"},
       "/o/Z.app",
       {"plist /h/Applications/Zephrane.app", "plist /Applications/Zephrane.app",
        "entry " + user + own, "plist /tmp/Zephrane.app", "follow /tmp/Zephrane.app",
        "list /h/Applications", "list /Applications", "list " + user,
        "entry " + user + "/z.desktop", "plist /o/Z.app", "follow /o/Z.app"}},
      {"the application folders' bundles are not asked about",
       {},
       {},
       {{"/h/Applications/Zephrane.app", exact}},
       {"/h/Applications/Zephrane.app"},
       "/h/Applications/Zephrane.app",
       {"plist /h/Applications/Zephrane.app"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordedRegistry files;
    files.bundleFolders = c.bundleFolders;
    files.entries = c.entries;
    files.identifiers = c.identifiers;
    files.untrusted = c.untrusted;
    registry::Lookup lookup{exact, "Zephrane.app",
                            [&](const AbsolutePath& bundle) { return files.mayFollow(bundle); }};
    auto found = registry::findApplication(
        lookup,
        {AbsolutePath::fromPath("/h/Applications"), AbsolutePath::fromPath("/Applications")},
        {user, system}, files);
    EXPECT_EQ(found ? std::optional(found->path()) : std::nullopt,
              c.found ? std::optional<std::string>(c.found) : std::nullopt);
    EXPECT_EQ(files.reads, c.reads);
  }
}

TEST(FactoryLocation, EntriesAreFollowedFromTheUsersAndTheSystemsDataFolders) {
  struct Case {
    // Two folders of this table pass, /usr/local/share and /usr/share, in the order given and
    // without trailing slashes: /usr/share/ and /usr/local/share// give /usr/share and
    // /usr/local/share. Neither a folder below them, /usr/share/x, nor their parent /usr passes.
    std::vector<std::string> dataDirs;
    std::vector<std::string> folders;  // after the user's
  } cases[] = {
      {{"/usr/local/share", "/usr/share"}, {"/usr/local/share", "/usr/share"}},
      {{"/usr/share/", "/usr/local/share//"}, {"/usr/share", "/usr/local/share"}},
      {{"/var/lib/flatpak/exports/share", "/usr/share",
        "/home/u/.local/share/flatpak/exports/share"},
       {"/usr/share"}},
      {{"/opt/share", "/usr/share/x", "/usr", "/"}, {}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.dataDirs));
    // The user's folder leads in each case, so an empty list of data folders still leaves one
    // place to search.
    std::vector<std::string> expected{"/home/u/.local/share/applications"};
    for (const auto& folder : c.folders) expected.push_back(folder + "/applications");
    EXPECT_EQ(registry::registrationFolders("/home/u/.local/share", c.dataDirs), expected);
  }
}

TEST(FactoryLocation, AWayIsTrustedOnlyInTheHandsOfTheUserAndRoot) {
  constexpr uid_t kUser = 1000;
  struct Case {
    const char* name;
    // Owner, file mode, and whether the step belongs to the bundle itself. Write bits for group or
    // others refuse a step: 0775 has 020 set. The sticky bit 01000 makes up for them on a folder
    // on the way, where it keeps others from renaming or deleting what is not theirs, but not on a
    // folder of the bundle, where they could still add files. A link is judged by its owner alone.
    launcher::trusted_path::Step step;
    bool trusted;
  } cases[] = {
      {"the user's folder", {kUser, S_IFDIR | 0755, false}, true},
      {"root's folder", {0, S_IFDIR | 0755, false}, true},
      {"another user's folder", {1001, S_IFDIR | 0755, false}, false},
      {"another user's file", {1001, S_IFREG | 0755, true}, false},
      {"a group-writable folder", {kUser, S_IFDIR | 0775, false}, false},
      {"a world-writable folder", {0, S_IFDIR | 0777, false}, false},
      {"a sticky world-writable folder on the way", {0, S_IFDIR | 01777, false}, true},
      {"a sticky world-writable folder of the bundle's own", {0, S_IFDIR | 01777, true}, false},
      {"a group-writable program", {kUser, S_IFREG | 0775, true}, false},
      {"a sticky file is no sticky folder", {0, S_IFREG | 01777, false}, false},
      {"the user's link (its mode means nothing)", {kUser, S_IFLNK | 0777, false}, true},
      {"another user's link", {1001, S_IFLNK | 0777, false}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(launcher::trusted_path::trustedStep(c.step, kUser), c.trusted);
  }
}

TEST(FactoryLocation, CandidateOrderAndValidity) {
  struct Case {
    const char* name;
    std::vector<Candidate> candidates;
    // Which program runs and whether the bundle is valid are separate answers. A candidate with
    // mode 0644, or even a directory in its place, makes the bundle valid though it yields no
    // executable. With no candidate the bundle is not valid.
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
    TempDir dir;
    layOut(dir / "Zephrane.app", c.candidates);
    AbsolutePath factory = AbsolutePath::fromPath(dir / "Zephrane.app");
    auto found = Brackwell::getFactoryExecutable(factory);
    std::optional<std::string> expected;
    // Built through AbsolutePath like the path that is found, so the comparison does not hang on
    // how the temporary folder is spelt.
    if (c.executable) expected = factory.appending(*c.executable).path();
    EXPECT_EQ(found ? std::optional(found->path()) : std::nullopt, expected);
    EXPECT_EQ(Brackwell::validateFactory(factory), c.valid);
  }
}

TEST(FactoryLocation, ValidateRejectsFilesAndBundlesWithoutResources) {
  TempDir dir;
  writeFile(dir / "Plain.app", "not a bundle");
  test_support::makeDirectories(dir / "Bare.app/Contents");
  EXPECT_FALSE(Brackwell::validateFactory(AbsolutePath::fromPath(dir / "Plain.app")));
  EXPECT_FALSE(Brackwell::validateFactory(AbsolutePath::fromPath(dir / "Bare.app")));
  EXPECT_FALSE(Brackwell::validateFactory(AbsolutePath::fromPath(dir / "Missing.app")));
}

TEST(FactoryLocation, FindsTheFactoryThroughTheRegistry) {
  TempDir home;
  // Set before the first lookup, so that the home Applications folder is the temporary one, which
  // is still empty.
  test_support::ScopedEnvironmentVariable scopedHome("HOME", home.path());

  EXPECT_FALSE(Brackwell::findVarnholdExecutable()) << "nothing registered";

  // Registered under another spelling of the identifier, but without an executable.
  std::string factory = home / "Applications/Zephrane.app";
  // This spelling counts because no exact one turns up. The result is null all the same, as the
  // one candidate has mode 0644: finding the bundle does not yet give a program.
  test_support::writeInfoPlist(
      factory, {{"CFBundleIdentifier", PlistValue{std::string("COM.Dulmex.ZEPHRANE")}}});
  layOut(factory, {{kFirst, 0644}});
  EXPECT_FALSE(Brackwell::findVarnholdExecutable()) << "registered but not executable";

  // Adds the nested program beside the first candidate, which is still there with mode 0644 and is
  // passed over.
  layOut(factory, {{kSecond, 0755}});
  auto found = Brackwell::findVarnholdExecutable();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path(), factory + "/" + kSecond);
}

TEST(FactoryLocation, RegisteredBundleIsTheEntrysOwnershipMarker) {
  struct Case {
    const char* name;
    std::string entry;
    // None when the marker is missing, empty, relative, in another group or in a hidden entry. An
    // Exec path into a bundle does not stand in for the marker.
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
  const std::string marked = "[Desktop Entry]\nType=Application\nX-Brackwell-Bundle=";
  struct Case {
    const char* name;
    // An @ in the text stands for the bundle under Elsewhere, whose path is not known until the
    // case has its temporary folder.
    std::vector<std::pair<std::string, std::string>> entries;  // path below the root, text
    bool inHomeApplications;
    const char* found;  // below the root
  } cases[] = {
      {"nothing registered", {}, false, nullptr},
      {"registered by the user",
       {{"data/applications/z.desktop", marked + "@\n"}},
       false,
       "Elsewhere/Zephrane.app"},
      {"an entry in another XDG_DATA_DIRS folder is not followed",
       {{"system/applications/z.desktop", marked + "@\n"}},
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
    test_support::ScopedEnvironmentVariable data("XDG_DATA_HOME", root / "data");
    // Replaces the machine's own list, so entries installed there cannot answer. The test's folder
    // is neither /usr/local/share nor /usr/share, which is why an entry in it is not followed.
    test_support::ScopedEnvironmentVariable dirs("XDG_DATA_DIRS", root / "system");
    // The first bundle is the one that entries point to and exists in each case. Both get the same
    // identifier, so when the second exists too, the place alone decides which is found.
    std::vector<std::string> factories{root / "Elsewhere/Zephrane.app"};
    if (c.inHomeApplications) factories.push_back(root / "home/Applications/Zephrane.app");
    for (const std::string& factory : factories) {
      test_support::writeInfoPlist(
          factory, {{"CFBundleIdentifier", PlistValue{std::string("com.dulmex.Zephrane")}}});
      layOut(factory, {{kFirst, 0755}});
    }
    for (const auto& [path, text] : c.entries) {
      std::string entry = text;
      // Replaces the first @, and no entry holds more than one. With /Contents after it the marker
      // names a folder inside the bundle, which is not itself a bundle with that identifier, so
      // nothing is found.
      if (size_t at = entry.find('@'); at != std::string::npos) entry.replace(at, 1, factories[0]);
      writeFile(root / path, entry);
    }
    auto found = Brackwell::findVarnholdExecutable();
    std::optional<std::string> expected;
    if (c.found) expected = (root / c.found) + "/" + kFirst;
    EXPECT_EQ(found ? std::optional(found->path()) : std::nullopt, expected);
  }
}
