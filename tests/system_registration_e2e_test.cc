// bundle-register --system, as root: a registration for every user of the
// machine in system folders of the test's own (--data-dir, --config-dir),
// what every user's desktop then finds, and what it refuses. The bundles lie
// below the build tree: a registration for every user refuses a bundle below
// a folder that others may write, as $TMPDIR is.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "registration/desktop_entry.h"
#include "tests/support/registry_world.h"

using namespace test_support;

namespace {

namespace fs = std::filesystem;

#define SYSTEM_WORLD(world)                  \
  std::string whyNot;                        \
  std::string base = rootOnlyFolder(whyNot); \
  if (base.empty()) GTEST_SKIP() << whyNot;  \
  umask(022);                                \
  RegistryWorld world(base)

const char* const kSystemFiles[] = {
    "applications/com.example.sample.desktop",
    "dbus-1/services/com.example.sample.FinderSync.service",
    "kio/servicemenus/fernwatch-com.example.sample.FinderSync.desktop",
    "file-manager/actions/fernwatch-com.example.sample.FinderSync.desktop",
};

// The world's files but GIO's cache in the user's home.
std::map<std::string, std::string> filesOf(const RegistryWorld& world) {
  auto files = world.snapshot();
  std::erase_if(files, [](const auto& file) { return file.first.starts_with("home/.cache"); });
  return files;
}

std::vector<std::string> defaultsIn(const std::string& list) {
  if (!exists(list)) return {};
  return registration::desktop::defaultApplications(readFile(list), "x-scheme-handler/fwtest");
}

}  // namespace

// The files of a user's registration, in the system's folders; no Thunar
// action (a user's own uca.xml hides the system's); the user's URL opens in
// the client; --check and --prune see it; -u leaves the folders as they were.
TEST(SystemRegistration, WritesEveryUsersFilesAndTakesThemBack) {
  SYSTEM_WORLD(world);
  std::string bundle = world.root / "Applications/Sample.app";
  writeSampleClientWithExtension(bundle);
  auto before = filesOf(world);

  RunResult registered = world.registerForSystem({bundle});
  ASSERT_EQ(registered.exitStatus, 0) << registered.err;
  EXPECT_EQ(registered.err, "");
  for (const char* file : kSystemFiles) EXPECT_TRUE(exists(world.dataDirs + "/" + file)) << file;
  // Every file is every user's to read, and none is to be run.
  for (const auto& [path, file] : filesOf(world)) {
    if (path.starts_with("xdg/system/") && file != "<folder>") {
      EXPECT_TRUE(file.starts_with("420\n")) << path;
    }
  }
  EXPECT_TRUE(exists(world.dataDirs + "/applications/mimeinfo.cache"));
  EXPECT_EQ(defaultsIn(world.configDirs + "/mimeapps.list"),
            std::vector<std::string>{"com.example.sample.desktop"});
  EXPECT_FALSE(exists(world.configDirs + "/Thunar"));
  EXPECT_FALSE(exists(world.dataHome + "/applications"));

  // A user with no registration of their own: GIO finds the system's.
  ASSERT_EQ(world.gioOpen("fwtest://x").exitStatus, 0);
  EXPECT_TRUE(eventually([&] { return exists(bundle + "/Contents/MacOS/Client.record"); }));
  EXPECT_EQ(recordedArguments(bundle + "/Contents/MacOS/Client"),
            (std::vector<std::vector<std::string>>{{"fwtest://x"}}));

  RunResult checked = world.registerForSystem({"--check"});
  EXPECT_EQ(checked.exitStatus, 0) << checked.out << checked.err;
  EXPECT_EQ(checked.out, "1 bundle checked: all well\n");

  fs::remove(bundle + "/Contents/MacOS/Client.record");
  auto registeredState = filesOf(world);
  RunResult again = world.registerForSystem({bundle});
  EXPECT_EQ(again.out, bundle + ": already registered\n");
  EXPECT_EQ(filesOf(world), registeredState);

  fs::rename(bundle, world.root / "Applications/Gone.app");
  RunResult pruned = world.registerForSystem({"--prune"});
  EXPECT_EQ(pruned.exitStatus, 0) << pruned.err;
  EXPECT_EQ(pruned.out.substr(0, pruned.out.find('\n')), bundle + ": removed (the bundle is gone)");
  fs::rename(world.root / "Applications/Gone.app", bundle);
  EXPECT_EQ(filesOf(world), before);

  ASSERT_EQ(world.registerForSystem({bundle}).exitStatus, 0);
  RunResult removed = world.registerForSystem({"-u", bundle});
  EXPECT_EQ(removed.exitStatus, 0) << removed.err;
  EXPECT_EQ(filesOf(world), before);
}

// Every user would run what the bundle runs: a bundle that anyone but root
// could change, or that others cannot run, is refused with one line naming
// the path, and a run by anyone but root is refused; nothing changes.
TEST(SystemRegistration, RefusesABundleOthersCouldChangeOrCannotRunAndAnyoneButRoot) {
  SYSTEM_WORLD(world);
  std::string bundle = world.root / "Applications/Sample.app";
  std::string macos = bundle + "/Contents/MacOS";
  std::string plist = bundle + "/Contents/Info.plist";
  std::string extension = bundle + "/Contents/PlugIns/FinderSync.appex/Contents/MacOS/Fernwatch";
  struct Case {
    const char* name;
    std::function<void()> change;
    std::string err;
    std::vector<std::string> runAs{};
  } cases[] = {
      {"a folder of the bundle its group may write", [&] { chmod(macos.c_str(), 0775); },
       macos + " may be written by its group"},
      {"the bundle others may write", [&] { chmod(bundle.c_str(), 0757); },
       bundle + " may be written by others"},
      {"a folder above the bundle not root's",
       [&] { (void)chown((world.root / "Applications").c_str(), 65534, 65534); },
       world.root / "Applications" + " is not owned by root (owner 65534)"},
      {"the extension's executable not root's", [&] { (void)chown(extension.c_str(), 65534, 0); },
       extension + " is not owned by root (owner 65534)"},
      {"an Info.plist others may not read", [&] { chmod(plist.c_str(), 0640); },
       plist + " may not be read by other users"},
      {"an executable others may not run", [&] { chmod((macos + "/Client").c_str(), 0750); },
       macos + "/Client may not be read and run by other users"},
      {"a folder others may not search", [&] { chmod(macos.c_str(), 0750); },
       macos + " may not be read and searched by other users"},
      {"a run by another user than root",
       [] {},
       "--system registers for every user of the machine: only root may run it",
       {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(world.root / "Applications");
    writeSampleClientWithExtension(bundle);
    c.change();
    auto before = filesOf(world);
    RunResult result;
    if (c.runAs.empty()) {
      result = world.registerForSystem({bundle});
    } else {
      std::vector<std::string> argv = c.runAs;
      for (const std::string& argument :
           {binDir() + "/bundle-register", std::string("--system"), std::string("--data-dir"),
            world.dataDirs, std::string("--config-dir"), world.configDirs, bundle}) {
        argv.push_back(argument);
      }
      result = run(argv[0], argv, world.everyUserEnvironment());
    }
    EXPECT_EQ(result.exitStatus, 1);
    std::string expected = c.runAs.empty() ? bundle + ": not for every user: " + c.err +
                                                 "; every user would run code from it"
                                           : c.err;
    EXPECT_EQ(result.err, "bundle-register: " + expected + "\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(filesOf(world), before);
  }
}

// A user may register for themselves a client registered for every user:
// theirs shadows the system's, and their -u leaves the system's alone. An
// application installed for every user in any other way keeps its identifier.
TEST(SystemRegistration, AUsersOwnRegistrationShadowsTheSystemsOnly) {
  SYSTEM_WORLD(world);
  std::string everyones = world.root / "Applications/Sample.app";
  std::string users = world.home + "/Applications/Sample.app";
  writeSampleClientWithExtension(everyones);
  writeSampleClientWithExtension(users);
  ASSERT_EQ(world.registerForSystem({everyones}).exitStatus, 0);
  auto system = filesOf(world);

  RunResult mine = world.bundleRegister({users});
  ASSERT_EQ(mine.exitStatus, 0) << mine.err;
  EXPECT_EQ(mine.err, "bundle-register: warning: " + users + ": " + world.dataDirs +
                          "/applications/com.example.sample.desktop registers it in a folder "
                          "read after this one; this registration shadows it (-u takes only this "
                          "one back)\n");
  ASSERT_EQ(world.gioOpen("fwtest://mine").exitStatus, 0);
  EXPECT_TRUE(eventually([&] { return exists(users + "/Contents/MacOS/Client.record"); }));
  EXPECT_EQ(recordedArguments(users + "/Contents/MacOS/Client").size(), 1u);
  EXPECT_FALSE(exists(everyones + "/Contents/MacOS/Client.record"));

  RunResult back = world.bundleRegister({"-u", users});
  EXPECT_EQ(back.exitStatus, 0) << back.err;
  fs::remove(users + "/Contents/MacOS/Client.record");
  EXPECT_EQ(filesOf(world), system);
  ASSERT_EQ(world.gioOpen("fwtest://everyone").exitStatus, 0);
  EXPECT_TRUE(eventually([&] { return exists(everyones + "/Contents/MacOS/Client.record"); }));
  EXPECT_EQ(recordedArguments(everyones + "/Contents/MacOS/Client").size(), 1u);

  // The same identifier installed for every user, not by registration.
  ASSERT_EQ(world.registerForSystem({"-u", everyones}).exitStatus, 0);
  world.installSystemApplication("com.example.sample", {"x-scheme-handler/other"});
  RunResult refused = world.bundleRegister({users});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_EQ(refused.err, "bundle-register: " + users +
                             ": the identifier com.example.sample is that of an installed "
                             "application (" +
                             world.dataDirs + "/applications/com.example.sample.desktop)\n");
}

// A package's build: the files of an installation into /usr/share, written
// below the staging folder and naming the installed paths; no scheme
// default and no MIME cache (dpkg's trigger makes it), nothing outside it.
TEST(SystemRegistration, StagesAPackagesFilesNamingTheInstalledPaths) {
  RegistryWorld world;
  std::string stage = world.root / "stage";
  std::string bundle = stage + "/usr/share/sample-client/Sample.app";
  writeSampleClientWithExtension(bundle);
  auto before = world.snapshot();
  std::vector<std::string> argv{"bundle-register", "--system", "--stage", stage, bundle};
  RunResult staged = run(binDir() + "/bundle-register", argv, world.everyUserEnvironment());
  ASSERT_EQ(staged.exitStatus, 0) << staged.err;
  EXPECT_EQ(staged.out,
            bundle + ": staged below " + stage + " for /usr/share (URL schemes: fwtest)\n");
  const std::string installed = "/usr/share/sample-client/Sample.app";
  for (const char* file : kSystemFiles) {
    std::string text = readFile(stage + "/usr/share/" + file);
    EXPECT_NE(text.find(installed + "/Contents/"), std::string::npos) << file;
    EXPECT_EQ(text.find(stage), std::string::npos) << file;
  }
  EXPECT_FALSE(exists(stage + "/usr/share/applications/mimeinfo.cache"));
  EXPECT_FALSE(exists(stage + "/etc"));
  auto after = world.snapshot();
  std::erase_if(after, [](const auto& file) { return file.first.starts_with("stage/"); });
  std::erase_if(before, [](const auto& file) { return file.first.starts_with("stage/"); });
  EXPECT_EQ(after, before);
}

namespace {

// The files below the world's system folders.
std::map<std::string, std::string> systemFilesOf(const RegistryWorld& world) {
  auto files = world.snapshot();
  std::erase_if(files, [](const auto& file) {
    return !file.first.starts_with("xdg/system") && !file.first.starts_with("xdg/etc");
  });
  return files;
}

}  // namespace

// Two real users and one registration for every user: each user's GIO
// starts the client as that user and xdg-mime names its entry; a user's own
// registration and its removal change nothing for the other, and the system's
// shows again; a system registration by a user is refused; -u --system
// leaves the system folders as they were.
TEST(SystemRegistration, TwoRealUsersEachFindTheClientAndKeepTheirOwnApart) {
  SYSTEM_WORLD(world);
  TwoUsers two(world.root.path());
  if (!two.made) GTEST_SKIP() << "no users for the test: " << two.why;
  std::string records = world.root / "records";
  makeDirectories(records);
  chmod(records.c_str(), 01777);
  std::string bundle = world.root / "Applications/Sample.app";
  writeIdentityClient(bundle, records);
  auto before = systemFilesOf(world);
  ASSERT_EQ(world.registerForSystem({bundle}).exitStatus, 0);
  auto registered = systemFilesOf(world);

  auto sees = [&](const TwoUsers::User& user, const std::string& url) {
    SCOPED_TRACE(user.name);
    RunResult query =
        two.as(user, world, {"xdg-mime", "query", "default", "x-scheme-handler/fwtest"});
    EXPECT_EQ(query.out, "com.example.sample.desktop\n") << query.err;
    RunResult opened = two.as(user, world, {"gio", "open", url});
    EXPECT_EQ(opened.exitStatus, 0) << opened.err;
    std::string record = records + "/" + user.name;
    EXPECT_TRUE(eventually(
        [&] { return exists(record) && readFile(record).find(url) != std::string::npos; }));
  };
  for (const auto& user : two.users) sees(user, "fwtest://" + user.name);

  // A registers the same bundle for themselves and takes it back.
  const auto& a = two.users[0];
  const auto& b = two.users[1];
  auto homeOf = [&](const TwoUsers::User& user) {
    auto files = world.snapshot();
    std::string home = user.name + "/";
    std::erase_if(files, [&](const auto& file) {
      return !file.first.starts_with(home) || file.first.starts_with(home + ".cache");
    });
    return files;
  };
  auto homeOfB = homeOf(b);
  RunResult own = two.as(a, world, {binDir() + "/bundle-register", bundle});
  EXPECT_EQ(own.exitStatus, 0) << own.err;
  EXPECT_TRUE(exists(a.home + "/.local/share/applications/com.example.sample.desktop"));
  sees(a, "fwtest://own");
  sees(b, "fwtest://unchanged");
  EXPECT_EQ(homeOf(b), homeOfB);
  RunResult back = two.as(a, world, {binDir() + "/bundle-register", "-u", bundle});
  EXPECT_EQ(back.exitStatus, 0) << back.err;
  EXPECT_FALSE(exists(a.home + "/.local/share/applications/com.example.sample.desktop"));
  EXPECT_EQ(systemFilesOf(world), registered);
  sees(a, "fwtest://again");

  // A user's system registration changes nothing.
  RunResult refused = two.as(a, world, {binDir() + "/bundle-register", "--system", "-u", bundle});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_EQ(refused.err,
            "bundle-register: --system registers for every user of the machine: only root may "
            "run it\n");
  EXPECT_EQ(systemFilesOf(world), registered);

  RunResult removed = world.registerForSystem({"-u", bundle});
  EXPECT_EQ(removed.exitStatus, 0) << removed.err;
  EXPECT_EQ(systemFilesOf(world), before);
}
