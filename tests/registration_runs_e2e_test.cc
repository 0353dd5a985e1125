// Whole runs of the real bundle-register in private XDG folders: a folder it
// cannot write (a read-only bind mount in a mount namespace of the test's
// own, since root ignores a folder's mode) changes nothing; a second run
// touches nothing; -u of what is not registered is no failure; the folders a
// registration made go with it, the user's own stay; the entry's Categories
// follow the bundle's category type; Thunar's list is seeded only where
// Thunar is installed; a desktop database that cannot be refreshed is a warning;
// several bundles in one run are registered as a run for each would, the
// database refreshed once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "registration/desktop_entry.h"
#include "tests/support/extension_world.h"
#include "tests/support/registry_world.h"

using namespace test_support;
using common::PlistDict;
using common::PlistValue;

namespace {

namespace fs = std::filesystem;

// The sample client with its extension (the real Fernwatch) and a 48x48 icon.
std::string sampleClient(const RegistryWorld& world) {
  std::string client = world.root / "Sample.app";
  writeSampleClientWithExtension(client);
  writeFile(client + "/Contents/Resources/AppIcon.png", pngOfSize(48));
  PlistDict more{{"CFBundleIconFile", PlistValue{std::string("AppIcon.png")}}};
  writeInfoPlist(client, clientInfo("com.example.sample", {"fwtest"}, more));
  return canonical(client);
}

// The environment of `world` with PATH set to `path`.
std::vector<std::string> withPath(const RegistryWorld& world, const std::string& path) {
  std::vector<std::string> env = world.environment();
  for (std::string& entry : env) {
    if (entry.starts_with("PATH=")) entry = "PATH=" + path;
  }
  return env;
}

RunResult bundleRegister(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& env) {
  std::vector<std::string> argv{"bundle-register"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run(binDir() + "/bundle-register", argv, env);
}

// bundle-register with `folder` read-only: a bind mount of it onto itself,
// made read-only, in a mount namespace of its own (gone when it ends).
RunResult bundleRegisterWithReadOnly(const RegistryWorld& world, const std::string& folder,
                                     const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"unshare",
                                "--mount",
                                "--propagation",
                                "private",
                                "sh",
                                "-c",
                                "mount --bind \"$0\" \"$0\" && "
                                "mount -o remount,bind,ro \"$0\" && exec \"$@\"",
                                folder,
                                binDir() + "/bundle-register"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run("/usr/bin/unshare", argv, world.environment());
}

// Each file below the XDG folders with its inode and change times: what a
// rewrite, even with the same bytes, changes.
std::map<std::string, std::string> identities(const RegistryWorld& world) {
  std::map<std::string, std::string> found;
  for (fs::recursive_directory_iterator it(world.root / "xdg"), end; it != end; ++it) {
    struct stat st {};
    lstat(it->path().c_str(), &st);
    found[it->path()] = std::to_string(st.st_ino) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                        std::to_string(st.st_mtim.tv_nsec) + " " +
                        std::to_string(st.st_ctim.tv_nsec);
  }
  return found;
}

}  // namespace

TEST(RegistrationRuns, AFolderThatCannotBeWrittenChangesNothingAndIsNamed) {
  if (!whyNoMountNamespace().empty()) GTEST_SKIP() << whyNoMountNamespace();
  struct Case {
    const char* name;
    bool removal;
    bool dataReadOnly;  // else the configuration folder
    std::string file;   // named in the line, below the world's root
  } cases[] = {
      {"registering, configuration read-only", false, false, "xdg/config/mimeapps.list"},
      {"registering, data read-only", false, true,
       "xdg/data/applications/com.example.client.desktop"},
      {"-u, configuration read-only", true, false, "xdg/config/mimeapps.list"},
      {"-u, data read-only", true, true, "xdg/data/applications/com.example.client.desktop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RegistryWorld world;
    std::string client = world.root / "Client.app";
    writeRecordingBundle(client, clientInfo("com.example.client", {"fwone"}));
    ASSERT_EQ(world.bundleRegister({client}).exitStatus, 0);
    // A second scheme: the entry and mimeapps.list both change.
    if (!c.removal) writeInfoPlist(client, clientInfo("com.example.client", {"fwone", "fwtwo"}));
    auto before = world.snapshot();

    std::vector<std::string> arguments{client};
    if (c.removal) arguments.insert(arguments.begin(), "-u");
    RunResult failed = bundleRegisterWithReadOnly(
        world, c.dataReadOnly ? world.dataHome : world.configHome, arguments);
    EXPECT_EQ(failed.exitStatus, 1) << failed.err;
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err, "bundle-register: cannot " +
                              std::string(c.removal ? "remove " : "write ") +
                              (world.root / c.file) + ": Read-only file system\n");
    EXPECT_EQ(world.snapshot(), before) << "no file changed, no temporary file left";

    // Once the folder can be written, a run does it all.
    RunResult again = world.bundleRegister(arguments);
    EXPECT_EQ(again.exitStatus, 0) << again.err;
    if (c.removal) {
      EXPECT_FALSE(exists(world.desktopFile("com.example.client")));
      EXPECT_FALSE(exists(world.mimeappsList()));
    } else {
      EXPECT_NE(readFile(world.mimeappsList()).find("x-scheme-handler/fwtwo="), std::string::npos);
    }
  }
}

TEST(RegistrationRuns, ASecondRegistrationTouchesNoFile) {
  RegistryWorld world;
  writeFile(world.configDirs + "/Thunar/uca.xml", "<actions>\n</actions>\n");
  std::string client = sampleClient(world);
  RunResult first = world.bundleRegister({client});
  ASSERT_EQ(first.exitStatus, 0) << first.err;
  ASSERT_TRUE(exists(world.dataHome + "/applications/mimeinfo.cache"));
  ASSERT_TRUE(exists(world.dataHome + "/icons/hicolor/48x48/apps/com.example.sample.png"));
  ASSERT_TRUE(exists(world.dataHome + "/kio/servicemenus"));
  auto before = identities(world);

  RunResult second = world.bundleRegister({client});
  EXPECT_EQ(second.exitStatus, 0) << second.err;
  EXPECT_EQ(second.out, client + ": already registered\n");
  EXPECT_EQ(second.err, "");
  // Same inodes and times: nothing rewritten, the database not refreshed.
  EXPECT_EQ(identities(world), before);
}

TEST(RegistrationRuns, TakingBackRemovesTheFoldersItMadeAndKeepsTheUsers) {
  struct Case {
    const char* name;
    std::vector<std::string> usersFolders;  // made empty before registering, below the data folder
    std::vector<std::string> gone;          // below the data folder, after -u
  } cases[] = {
      {"every folder made by the registration",
       {},
       {"dbus-1", "kio", "file-manager", "icons", "applications"}},
      {"the user's own empty folders",
       {"kio/servicemenus", "icons/hicolor"},
       {"dbus-1", "file-manager", "icons/hicolor/48x48", "applications"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RegistryWorld world;
    fs::remove_all(world.dataHome + "/applications");
    for (const std::string& folder : c.usersFolders) makeDirectories(world.dataHome + "/" + folder);
    std::string client = sampleClient(world);
    RunResult registered = world.bundleRegister({client});
    ASSERT_EQ(registered.exitStatus, 0) << registered.err;
    ASSERT_TRUE(exists(world.dataHome + "/dbus-1/services/com.example.sample.FinderSync.service"));

    RunResult removed = world.bundleRegister({"-u", client});
    EXPECT_EQ(removed.exitStatus, 0) << removed.err;
    EXPECT_EQ(removed.out, client + ": removed\n");
    for (const std::string& folder : c.gone) {
      EXPECT_FALSE(exists(world.dataHome + "/" + folder)) << folder;
    }
    for (const std::string& folder : c.usersFolders) {
      EXPECT_TRUE(fs::is_directory(world.dataHome + "/" + folder)) << folder;
    }

    // Twice: nothing is registered any more, which is no failure.
    RunResult twice = world.bundleRegister({"-u", client});
    EXPECT_EQ(twice.exitStatus, 0) << twice.err;
    EXPECT_EQ(twice.out, client + ": not registered\n");
    EXPECT_EQ(twice.err, "");
  }
}

TEST(RegistrationRuns, CategoriesFollowTheBundlesCategoryType) {
  struct Case {
    std::optional<std::string> type;
    std::optional<std::string> categories;
  } cases[] = {
      {"public.app-category.developer-tools", "Development;"},
      {"public.app-category.music", "AudioVideo;Audio;"},
      {"public.app-category.puzzle-games", "Game;"},
      {"public.app-category.lifestyle", std::nullopt},  // no main category fits
      {"developer-tools", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type.value_or("(none)"));
    RegistryWorld world;
    std::string client = world.root / "Client.app";
    PlistDict more;
    if (c.type) more.emplace_back("LSApplicationCategoryType", PlistValue{*c.type});
    writeRecordingBundle(client, clientInfo("com.example.client", {"fwcat"}, more));
    RunResult result = world.bundleRegister({client});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    std::string entry = readFile(world.desktopFile("com.example.client"));
    EXPECT_EQ(registration::desktop::entryValue(entry, "Categories"), c.categories);
    RunResult validated = run("/usr/bin/desktop-file-validate",
                              {"desktop-file-validate", world.desktopFile("com.example.client")},
                              world.environment());
    EXPECT_EQ(validated.exitStatus, 0) << validated.out << validated.err;
  }
}

TEST(RegistrationRuns, ThunarsListIsSeededOnlyWhereThunarIsInstalled) {
  RegistryWorld world;
  const std::string system = "<actions>\n<action><unique-id>1-1</unique-id></action>\n</actions>\n";
  writeFile(world.configDirs + "/Thunar/uca.xml", system);
  std::string client = sampleClient(world);
  // A PATH without thunar (nor anything else).
  std::string empty = world.root / "empty-bin";
  makeDirectories(empty);
  RunResult without = bundleRegister({client}, withPath(world, empty));
  ASSERT_EQ(without.exitStatus, 0) << without.err;
  EXPECT_FALSE(exists(world.configHome + "/Thunar/uca.xml"));
  EXPECT_TRUE(exists(world.dataHome + "/dbus-1/services/com.example.sample.FinderSync.service"));

  // Once Thunar is there, the next registration adds the action.
  RunResult with = world.bundleRegister({client});
  ASSERT_EQ(with.exitStatus, 0) << with.err;
  EXPECT_EQ(with.out, client + ": registered (URL schemes: fwtest)\n");
  std::string actions = readFile(world.configHome + "/Thunar/uca.xml");
  EXPECT_NE(actions.find("<unique-id>1-1</unique-id>"), std::string::npos);
  EXPECT_NE(actions.find("fernwatch-com.example.sample.FinderSync"), std::string::npos);
}

TEST(RegistrationRuns, ADatabaseThatCannotBeRefreshedIsAWarning) {
  RegistryWorld world;
  std::string bin = world.root / "failing-bin";
  writeFile(bin + "/update-desktop-database", "#!/bin/sh\nexit 3\n", 0755);
  std::string client = world.root / "Client.app";
  writeRecordingBundle(client, clientInfo("com.example.client", {"fwdb"}));
  RunResult result = bundleRegister({client}, withPath(world, bin + ":/usr/bin:/bin"));
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, client + ": registered (URL schemes: fwdb)\n");
  EXPECT_EQ(result.err, "bundle-register: warning: " + bin +
                            "/update-desktop-database ended with status 3; the desktop database "
                            "of " +
                            world.dataHome + "/applications may be out of date\n");
}

// Several bundles in one run, one of them failing: each is registered as a
// run of its own would register it after the ones before (the second
// claimant of a scheme leaves it to the first), the failing one changes
// nothing and the rest go on, and the desktop database is refreshed once.
TEST(RegistrationRuns, SeveralBundlesInOneRunAreRegisteredAsOneRunEachWouldRegisterThem) {
  RegistryWorld world;
  std::string bin = world.root / "counting-bin";
  std::string count = world.root / "refreshes";
  writeFile(bin + "/update-desktop-database",
            "#!/bin/sh\necho run >>" + count + "\nexec /usr/bin/update-desktop-database \"$@\"\n",
            0755);
  std::string first = world.root / "First.app", second = world.root / "Second.app",
              third = world.root / "Third.app", broken = world.root / "Broken.app";
  writeRecordingBundle(first, clientInfo("com.example.first", {"fwshared"}));
  writeRecordingBundle(second, clientInfo("com.example.second", {"fwshared"}));
  writeRecordingBundle(third, clientInfo("com.example.third", {"fwthird"}));
  fs::create_directories(broken);
  auto env = withPath(world, bin + ":/usr/bin:/bin");

  RunResult together = bundleRegister({first, broken, second, third}, env);
  EXPECT_EQ(together.exitStatus, 1);
  EXPECT_EQ(together.out, first + ": registered (URL schemes: fwshared)\n" + second +
                              ": registered (no URL scheme)\n" + third +
                              ": registered (URL schemes: fwthird)\n");
  EXPECT_EQ(together.err, "bundle-register: " + broken + ": no readable Info.plist at " + broken +
                              "/Contents/Info.plist\nbundle-register: warning: " + second +
                              ": the scheme fwshared stays with com.example.first.desktop; the "
                              "bundle is not registered for it\n");
  EXPECT_EQ(readFile(count), "run\n");
  auto inOneRun = world.snapshot();

  ASSERT_EQ(bundleRegister({"-u", first, second, third}, env).exitStatus, 0);
  for (const std::string& bundle : {first, second, third}) {
    ASSERT_EQ(bundleRegister({bundle}, env).exitStatus, 0);
  }
  auto oneRunEach = world.snapshot();
  inOneRun.erase(count);
  oneRunEach.erase(count);
  EXPECT_EQ(oneRunEach, inOneRun);
}
