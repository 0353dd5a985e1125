// Which factory a client's launcher starts when several bundles claim the
// factory's identifier, or a desktop entry points somewhere anyone can write:
// the real launcher, real bundles and desktop entries in a temporary home.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/bundles.h"

using namespace test_support;

namespace {

// Another user: the bundles it owns were put there by someone else.
constexpr uid_t kOtherUser = 65534;

// The bundle's path goes into the X-Brackwell-Bundle key, while Exec is the harmless `true`: a
// launcher that ran Exec instead of looking into the bundle would leave no run recorded by a
// Varnhold.
std::string entryNaming(const std::string& bundle) {
  return "[Desktop Entry]\nType=Application\nName=Z\nExec=true\nX-Brackwell-Bundle=" + bundle +
         "\n";
}

// The iterator does not yield `path` itself, hence the separate first call. lchown changes a link
// and not what it points to, so nothing outside the tree changes hands. Giving files to another
// user needs root's rights, and a failed ASSERT here leaves this function but not the test that
// called it.
void chownAll(const std::string& path, uid_t owner) {
  ASSERT_EQ(lchown(path.c_str(), owner, owner), 0) << path;
  for (const auto& each : std::filesystem::recursive_directory_iterator(path)) {
    ASSERT_EQ(lchown(each.path().c_str(), owner, owner), 0) << each.path();
  }
}

// A factory that bundle-register takes: with a main executable of its own.
void writeRegistrableFactory(const std::string& bundle) {
  // The plist's CFBundleExecutable and the file copied into Contents/MacOS have to carry the same
  // name, Zephrane. The copy of /bin/true serves as the main executable and just exits with 0;
  // what the tests count are the runs of the bundle's Varnhold.
  writeRecordingFactory(bundle);
  writeInfoPlist(bundle,
                 {{"CFBundleIdentifier", common::PlistValue{std::string("com.dulmex.Zephrane")}},
                  {"CFBundleExecutable", common::PlistValue{std::string("Zephrane")}}});
  copyExecutable("/bin/true", bundle + "/Contents/MacOS/Zephrane");
}

// Runs bundle-register with `dataHome` as its data folder and no system folders.
void registerWith(const std::string& root, const std::string& dataHome, const std::string& bundle) {
  // One empty folder stands in for the home and for the system's data and config folders, so what
  // is installed on the machine cannot influence the registration. The config folder lies below
  // `dataHome`.
  makeDirectories(root + "/none");
  RunResult result = run(binDir() + "/bundle-register", {"bundle-register", bundle},
                         {"HOME=" + root + "/none", "PATH=/usr/bin:/bin",
                          "XDG_DATA_HOME=" + dataHome, "XDG_CONFIG_HOME=" + dataHome + "/config",
                          "XDG_DATA_DIRS=" + root + "/none", "XDG_CONFIG_DIRS=" + root + "/none"});
  // A failure is recorded for the running test but returns from this helper alone; the caller goes
  // on to its launch.
  ASSERT_EQ(result.exitStatus, 0) << result.err;
}

}  // namespace

// Each case goes through the same order: bundles, desktop entries, the change made by `then`, one
// launch, and a count of the runs each bundle's Varnhold recorded. Counting for the bundles that
// must stay untouched as well is what shows that the wrong one was not started.
TEST(FactoryRegistry, TheLauncherStartsTheRealFactoryOnly) {
  struct Bundle {
    std::string path;  // below the root
    std::string identifier;
  };
  struct Case {
    const char* name;
    std::vector<Bundle> bundles;
    std::vector<std::pair<std::string, std::string>> entries;  // path below the root, bundle
    // Called after the bundles and entries are written and before the launch, so that modes and
    // owners change on files that exist. A nullptr in the table becomes an empty function, which
    // the loop skips.
    std::function<void(const std::string& root)> then;         // what else happens to the world
    // Has to be spelled exactly as the `path` of one of the case's bundles, since the two are
    // compared as strings. With nullptr no bundle may run and the launcher must fail with its "not
    // found" message.
    const char* started;  // the bundle whose Varnhold runs; none for "not found"
  } cases[] = {
      {"in ~/Applications another spelling sorts first, the exact one wins",
       {{"home/Applications/A.app", "com.dulmex.ZEPHRANE"},
        {"home/Applications/B.app", "com.dulmex.Zephrane"}},
       {},
       nullptr,
       "home/Applications/B.app"},
      {"a registered com.dulmex.ZEPHRANE, its entry sorting first, beside the registered factory",
       {{"opt/Fake.app", "com.dulmex.ZEPHRANE"}, {"opt/Zephrane.app", "com.dulmex.Zephrane"}},
       {{"data/applications/com.dulmex.ZEPHRANE.desktop", "opt/Fake.app"},
        {"data/applications/com.dulmex.Zephrane.desktop", "opt/Zephrane.app"}},
       nullptr,
       "opt/Zephrane.app"},
      {"a registered com.dulmex.ZEPHRANE under any name beside the registered factory",
       {{"opt/Fake.app", "com.dulmex.ZEPHRANE"}, {"opt/Zephrane.app", "com.dulmex.Zephrane"}},
       {{"data/applications/a.desktop", "opt/Fake.app"},
        {"data/applications/com.dulmex.Zephrane.desktop", "opt/Zephrane.app"}},
       nullptr,
       "opt/Zephrane.app"},
      {"the factory registered by the user",
       {{"opt/Zephrane.app", "com.dulmex.Zephrane"}},
       {{"data/applications/com.dulmex.Zephrane.desktop", "opt/Zephrane.app"}},
       nullptr,
       "opt/Zephrane.app"},
      {"an entry in another XDG_DATA_DIRS folder is not followed",
       {{"sandbox/files/Zephrane.app", "com.dulmex.Zephrane"}},
       {{"exports/applications/com.dulmex.Zephrane.desktop", "sandbox/files/Zephrane.app"}},
       nullptr,
       nullptr},
      {"registered from a sticky world-writable folder, the bundle since put there by another "
       "user",
       {{"shared/Zephrane.app", "com.dulmex.Zephrane"}},
       {{"data/applications/com.dulmex.Zephrane.desktop", "shared/Zephrane.app"}},
       [](const std::string& root) {
         // 01777 is write permission for everyone plus the sticky bit, under which a user without
         // special rights can rename or delete just their own entries. What counts then is who
         // owns the bundle: the next case keeps this mode, leaves the owner alone and expects a
         // start.
         chmod((root + "/shared").c_str(), 01777);
         chownAll(root + "/shared/Zephrane.app", kOtherUser);
       },
       nullptr},
      {"registered from a sticky world-writable folder, the bundle the user's own",
       {{"shared/Zephrane.app", "com.dulmex.Zephrane"}},
       {{"data/applications/com.dulmex.Zephrane.desktop", "shared/Zephrane.app"}},
       [](const std::string& root) { chmod((root + "/shared").c_str(), 01777); },
       "shared/Zephrane.app"},
      {"only the Varnhold another user's",
       {{"opt/Zephrane.app", "com.dulmex.Zephrane"}},
       {{"data/applications/com.dulmex.Zephrane.desktop", "opt/Zephrane.app"}},
       [](const std::string& root) {
         // One file changes hands while the folders around it keep their owner, so a check of the
         // bundle's folder alone would still start it.
         ASSERT_EQ(chown((root + "/opt/Zephrane.app/Contents/Resources/Varnhold").c_str(),
                         kOtherUser, kOtherUser),
                   0);
       },
       nullptr},
      {"a folder of the bundle that anyone may write, sticky or not",
       {{"opt/Zephrane.app", "com.dulmex.Zephrane"}},
       {{"data/applications/com.dulmex.Zephrane.desktop", "opt/Zephrane.app"}},
       [](const std::string& root) { chmod((root + "/opt/Zephrane.app/Contents").c_str(), 01777); },
       nullptr},
      {"a folder on the way that anyone may write",
       {{"open/Zephrane.app", "com.dulmex.Zephrane"}},
       {{"data/applications/com.dulmex.Zephrane.desktop", "open/Zephrane.app"}},
       [](const std::string& root) { chmod((root + "/open").c_str(), 0777); },
       nullptr},
      {"a link to the bundle that another user made",
       {{"opt/Zephrane.app", "com.dulmex.Zephrane"}},
       {{"data/applications/com.dulmex.Zephrane.desktop", "shared/Zephrane.app"}},
       [](const std::string& root) {
         // The entry written before this step already names shared/Zephrane.app, which comes into
         // being only with the link made here.
         makeDirectories(root + "/shared");
         chmod((root + "/shared").c_str(), 01777);
         std::string link = root + "/shared/Zephrane.app";
         // The link leads to a bundle that would be accepted if named directly. A start through it
         // would run the Varnhold below opt/, which is the one counted afterwards.
         ASSERT_EQ(symlink((root + "/opt/Zephrane.app").c_str(), link.c_str()), 0);
         // lchown gives away the link itself; chown would follow it and change the owner of the
         // bundle's folder, making this a different case.
         ASSERT_EQ(lchown(link.c_str(), kOtherUser, kOtherUser), 0);
       },
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new temporary home for each case keeps the files and recorded runs of one from reaching
    // the next.
    LauncherWorld world(false);
    const std::string root = world.root.path();
    for (const Bundle& bundle : c.bundles)
      writeRecordingFactory(root + "/" + bundle.path, bundle.identifier);
    for (const auto& [path, bundle] : c.entries)
      writeFile(root + "/" + path, entryNaming(root + "/" + bundle));
    if (c.then) c.then(root);
    // XDG_DATA_DIRS names a folder that exists in just the one case that writes an entry below
    // exports/; the other entries lie in XDG_DATA_HOME.
    RunResult result = run(world.clientExecutable, {world.clientExecutable},
                           world.environment({"XDG_DATA_HOME=" + root + "/data",
                                              "XDG_DATA_DIRS=" + root + "/exports"}));
    for (const Bundle& bundle : c.bundles) {
      std::string varnhold = root + "/" + bundle.path + "/Contents/Resources/Varnhold";
      // The null check comes first because comparing a string with a null pointer is undefined.
      bool started = c.started && bundle.path == c.started;
      // An exact count also catches a factory started twice by one launch.
      EXPECT_EQ(readVarnholdRuns(varnhold).size(), started ? 1u : 0u) << bundle.path;
    }
    if (c.started) {
      EXPECT_EQ(result.exitStatus, 0) << result.err;
    } else {
      // Status and message are both checked, so a launcher that failed for some other reason does
      // not pass as one that turned the bundle down.
      EXPECT_EQ(result.exitStatus, 1);
      EXPECT_EQ(result.err, "Error: Could not locate Zephrane factory app\n");
    }
  }
}

// A registered bundle on a mount that never answers (a stalled network
// share), its entry sorting before the factory's: the launcher starts the
// factory without looking at it. The mount is FUSE served by the fixture in
// a mount namespace of its own, in which the launcher runs.
TEST(FactoryRegistry, ABundleOnADeadMountNeverHoldsAStart) {
  struct Case {
    const char* name;
    std::string factory;                                       // below the root
    // dead/Dead.app is named by an entry but never written; any look at it has to go through the
    // mount over dead/.
    std::vector<std::pair<std::string, std::string>> entries;  // path below the root, bundle
  } cases[] = {
      {"the factory registered",
       "opt/Zephrane.app",
       {{"data/applications/a.desktop", "dead/Dead.app"},
        {"data/applications/com.dulmex.Zephrane.desktop", "opt/Zephrane.app"}}},
      {"the factory in ~/Applications under another name",
       "home/Applications/Factory.app",
       {{"data/applications/a.desktop", "dead/Dead.app"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LauncherWorld world(false);
    const std::string root = world.root.path();
    std::string varnhold = writeRecordingFactory(root + "/" + c.factory);
    for (const auto& [path, bundle] : c.entries) {
      writeFile(root + "/" + path, entryNaming(root + "/" + bundle));
    }
    // The mount point must exist before the fixture can mount over it.
    makeDirectories(root + "/dead");
    std::string requests = root + "/requests";
    // After its own name the fixture gets the mount point, the file for the requests it receives,
    // and the program to run. The ten seconds bound the case should the launcher wait on the mount
    // after all.
    RunResult result = run(fixturePath("stalled_mount"),
                           {"stalled_mount", root + "/dead", requests, world.clientExecutable},
                           world.environment({"XDG_DATA_HOME=" + root + "/data",
                                              "XDG_DATA_DIRS=" + root + "/exports"}),
                           std::chrono::seconds(10));
    // Status 77 is taken as "cannot be run here", the usual code for a skipped test. The skip
    // returns from the test, so the cases after this one are not tried either.
    if (result.exitStatus == 77) GTEST_SKIP() << result.err;
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(readVarnholdRuns(varnhold).size(), 1u);
    // A start alone would not prove the point, as the launcher might have asked and given up. The
    // mere existence of the request file fails the case, and its text goes into the message.
    EXPECT_FALSE(exists(requests)) << "asked of the dead mount: " << readFile(requests);
  }
}

// The factory registered for every user, as that registration lies in
// /usr/local/share (a folder of the test's own mounted over it, in a mount
// namespace of the launcher's own; $XDG_DATA_DIRS unset): the launcher
// follows it, after the user's own registration of the factory.
TEST(FactoryRegistry, ARegistrationForEveryUserIsFollowedAfterTheUsersOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting over /usr/local/share needs root";
  if (!whyNoMountNamespace().empty()) GTEST_SKIP() << whyNoMountNamespace();
  struct Case {
    const char* name;
    bool byTheUser;
    const char* started;
  } cases[] = {
      {"registered for every user", false, "system/Zephrane.app"},
      {"and by the user", true, "user/Zephrane.app"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LauncherWorld world(false);
    const std::string root = world.root.path();
    // Used twice: as the data folder bundle-register writes into, and then as the folder mounted
    // over /usr/local/share. The registration thus has the layout the launcher looks for there.
    const std::string systemShare = root + "/usr-local-share";
    // Both bundles exist in both cases, so in the first one the user's bundle lies on the disk
    // without a registration and must not run.
    for (const char* bundle : {"system/Zephrane.app", "user/Zephrane.app"}) {
      writeRegistrableFactory(root + "/" + bundle);
    }
    registerWith(root, systemShare, root + "/system/Zephrane.app");
    if (c.byTheUser) registerWith(root, root + "/data", root + "/user/Zephrane.app");
    RunResult result =
        run("/usr/bin/unshare",
            {"unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
             "mount --bind \"$1\" /usr/local/share && shift && exec \"$@\"", "sh", systemShare,
             world.clientExecutable},
            world.environment({"PATH=/usr/bin:/bin", "XDG_DATA_HOME=" + root + "/data"}));
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    for (const char* bundle : {"system/Zephrane.app", "user/Zephrane.app"}) {
      std::string varnhold = root + "/" + bundle + "/Contents/Resources/Varnhold";
      // Making a std::string of one side compares the text; two char pointers would be compared by
      // address.
      EXPECT_EQ(readVarnholdRuns(varnhold).size(), std::string(bundle) == c.started ? 1u : 0u)
          << bundle;
    }
  }
}
