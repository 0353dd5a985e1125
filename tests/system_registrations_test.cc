// Registrations for every user of a machine, as they lie in a system data
// folder ($XDG_DATA_DIRS): the readers find them after the user's own, and a
// user's own registration of the same client shadows them. The registrations
// are real ones, made by bundle-register with the system folder as its data
// folder; the bus daemon is the real one with the session's standard
// service folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "common/open_failure.h"
#include "file_manager_hosts/host/extension_host.h"
#include "file_manager_hosts/host/registration_watch.h"
#include "launcher/notify/notification_icon.h"
#include "tests/support/extension_world.h"
#include "tests/support/registry_world.h"

using namespace test_support;
using std::chrono::milliseconds;

namespace {

const std::string kExtension = "com.example.sample.FinderSync";

// A sample client with an extension and a PNG icon, named `name`.
void writeNamedClient(const std::string& bundle, const std::string& name) {
  writeSampleClientWithExtension(bundle);
  writeInfoPlist(bundle,
                 clientInfo("com.example.sample", {"fwtest"},
                            {{"CFBundleName", common::PlistValue{name}},
                             {"CFBundleIconFile", common::PlistValue{std::string("AppIcon")}}}));
  writeFile(bundle + "/Contents/Resources/AppIcon.png", pngOfSize(48));
}

std::string extensionExecutable(const std::string& bundle) {
  return bundle + "/Contents/PlugIns/FinderSync.appex/Contents/MacOS/Fernwatch";
}

// The program that a session bus daemon of its own, with the standard
// session service folders of `environment`, starts for `name`.
std::string startedByTheBusDaemon(const std::vector<std::string>& environment,
                                  const std::string& name) {
  const std::string script =
      "call() { gdbus call --session --dest org.freedesktop.DBus --object-path "
      "/org/freedesktop/DBus --method org.freedesktop.DBus.\"$@\"; }\n"
      "call StartServiceByName \"$1\" 0 >/dev/null || exit 1\n"
      "pid=$(call GetConnectionUnixProcessID \"$1\" | sed 's/.* \\([0-9]*\\),)$/\\1/')\n"
      "readlink \"/proc/$pid/exe\"\n";
  RunResult result =
      run("/usr/bin/dbus-run-session",
          {"dbus-run-session", "--", "/bin/sh", "-c", script, "sh", name}, environment);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  return result.out.substr(0, result.out.find('\n'));
}

// A registration of the client for every user and one of the user's own.
struct TwoRegistrations {
  RegistryWorld world;
  std::string everyones = world.root / "system/Sample.app";
  std::string users = world.root / "user/Sample.app";
  std::string dataFolders[2] = {world.dataHome, world.dataDirs};

  TwoRegistrations() {
    writeNamedClient(everyones, "Everyone's");
    writeNamedClient(users, "Mine");
  }

  struct Step {
    const char* name;
    std::function<RunResult()> change;
    int shown;  // the data folder whose registration shows (0: the user's), -1 for none
    bool showsAnother;
  };
  // A user's registration comes first here; one made after the system's
  // shadows it the same way (system_registration_e2e_test.cc).
  std::vector<Step> steps() {
    return {
        {"registered by the user", [&] { return world.bundleRegister({users}); }, 0, true},
        {"and for every user", [&] { return world.registerForEveryUser({everyones}); }, 0, false},
        {"the user's taken back",
         [&] {
           return world.bundleRegister({"-u", users});
         },
         1, true},
        {"the one for every user taken back",
         [&] {
           return world.registerForEveryUser({"-u", everyones});
         },
         -1, true},
    };
  }
  const std::string& bundleOf(int folder) const { return folder == 0 ? users : everyones; }
};

}  // namespace

TEST(ActivationFolders, AreTheBusDaemonsStandardSessionServiceFoldersInItsOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> dataDirs;
    std::vector<std::string> expected;
  } cases[] = {
      {"the default data folders",
       {"/usr/local/share", "/usr/share"},
       {"/h/dbus-1/services", "/usr/local/share/dbus-1/services", "/usr/share/dbus-1/services"}},
      {"a folder of its own first, /usr/share then where the daemon looks too",
       {"/opt/x/share/", "/usr/local/share"},
       {"/h/dbus-1/services", "/opt/x/share/dbus-1/services", "/usr/local/share/dbus-1/services",
        "/usr/share/dbus-1/services"}},
      {"a folder named twice and the data home among the data folders",
       {"/usr/share", "/h", "/usr/share//"},
       {"/h/dbus-1/services", "/usr/share/dbus-1/services"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fm_host::activationFolders("/h", c.dataDirs), c.expected);
  }
}

// The file-manager hosts' watch shows, at each step, the registration of the
// folder whose activation file the real bus daemon starts, and it sees the
// system folder's changes as they happen. A user's taking back their own
// leaves the system's files alone: it shows again.
TEST(SystemRegistrations, TheWatchShowsWhatTheBusDaemonStartsAndSeesBothFoldersLive) {
  TwoRegistrations two;
  RegistryWorld& world = two.world;
  TempDir runtime;
  std::vector<std::string> session = world.environment({"XDG_RUNTIME_DIR=" + runtime.path()});
  // The folders of activation files exist, as on a desktop with other services.
  makeDirectories(world.dataHome + "/dbus-1/services");
  makeDirectories(world.dataDirs + "/dbus-1/services");
  std::vector<std::vector<std::string>> told;
  fm_host::RegistrationWatch watch(
      fm_host::activationFolders(world.dataHome, {world.dataDirs}), [](const std::string&) {},
      [&](const std::vector<std::string>& changed) { told.push_back(changed); }, milliseconds(100));
  auto run = [] {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return false;
  };
  for (const auto& step : two.steps()) {
    SCOPED_TRACE(step.name);
    told.clear();
    RunResult changed = step.change();
    ASSERT_EQ(changed.exitStatus, 0) << changed.err;
    if (step.showsAnother) {
      EXPECT_TRUE(eventually([&] { return run() || !told.empty(); }));
    } else {
      // Nothing to wait for: the watch's scans come within its interval.
      for (auto end = fm_host::Clock::now() + milliseconds(600); fm_host::Clock::now() < end;) {
        run();
        std::this_thread::sleep_for(milliseconds(10));
      }
    }
    EXPECT_EQ(told, step.showsAnother ? std::vector<std::vector<std::string>>{{kExtension}}
                                      : std::vector<std::vector<std::string>>{});
    fm_host::Registrations expected;
    if (step.shown >= 0) {
      // The stamp of that folder's registration, as a watch of it alone has it.
      fm_host::RegistrationWatch alone(
          {two.dataFolders[step.shown] + "/dbus-1/services"}, [](const std::string&) {},
          [](const auto&) {});
      expected = alone.current();
      EXPECT_EQ(startedByTheBusDaemon(session, kExtension),
                canonical(extensionExecutable(two.bundleOf(step.shown))));
    }
    EXPECT_EQ(watch.current(), expected);
  }
}

// The failure notice of an extension's file manager or of the extension
// itself is in the name and with the icon of the registration shown.
TEST(SystemRegistrations, TheFailureNoticeHasTheNameAndIconOfTheRegistrationShown) {
  TwoRegistrations two;
  const std::string icon = "/icons/hicolor/48x48/apps/com.example.sample.png";
  const char* names[] = {"Mine", "Everyone's"};
  for (const auto& step : two.steps()) {
    SCOPED_TRACE(step.name);
    RunResult changed = step.change();
    ASSERT_EQ(changed.exitStatus, 0) << changed.err;
    common::open_failure::ClientFace expected{"com.example.sample", "", ""};
    if (step.shown >= 0) {
      expected = {names[step.shown], two.dataFolders[step.shown] + icon, "com.example.sample"};
    }
    EXPECT_EQ(
        common::open_failure::registeredClientFace({two.world.dataHome, two.world.dataDirs},
                                                   "com.example.sample", "com.example.sample"),
        expected);
  }
  // A user's own copy without an icon: its entry names none, and the icon
  // of the registration for every user is not taken.
  writeSampleClientWithExtension(two.users);
  for (const auto& changed :
       {two.world.bundleRegister({two.users}), two.world.registerForEveryUser({two.everyones})}) {
    ASSERT_EQ(changed.exitStatus, 0) << changed.err;
  }
  EXPECT_EQ(common::open_failure::registeredClientFace({two.world.dataHome, two.world.dataDirs},
                                                       "com.example.sample", "com.example.sample"),
            (common::open_failure::ClientFace{"Sample", "", "com.example.sample"}));
}

// The relay's notifications show the icon of the registration shown; with
// none, or with a registration without one, the bundle's own icon file.
TEST(SystemRegistrations, TheRelaysIconIsThatOfTheRegistrationShown) {
  TwoRegistrations two;
  ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", two.world.dataHome);
  ScopedEnvironmentVariable dataDirs("XDG_DATA_DIRS", two.world.dataDirs);
  for (const auto& step : two.steps()) {
    SCOPED_TRACE(step.name);
    RunResult changed = step.change();
    ASSERT_EQ(changed.exitStatus, 0) << changed.err;
    std::string expected = step.shown >= 0 ? two.dataFolders[step.shown] +
                                                 "/icons/hicolor/48x48/apps/com.example.sample.png"
                                           : two.everyones + "/Contents/Resources/AppIcon.png";
    EXPECT_EQ(
        launcher::notify::lookUpNotificationIcon(two.everyones, "AppIcon", "com.example.sample"),
        expected);
  }
  // The user's own registration shadows the icon too: a copy without one
  // gives the bundle's own, not that of the registration for every user.
  writeSampleClientWithExtension(two.users);
  for (const auto& changed :
       {two.world.bundleRegister({two.users}), two.world.registerForEveryUser({two.everyones})}) {
    ASSERT_EQ(changed.exitStatus, 0) << changed.err;
  }
  EXPECT_EQ(
      launcher::notify::lookUpNotificationIcon(two.everyones, "AppIcon", "com.example.sample"),
      two.everyones + "/Contents/Resources/AppIcon.png");
}
