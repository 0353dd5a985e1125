// The real Nautilus, Nemo, Caja and PCManFM-Qt with a registered client: the
// first three load our module (mounted over their module folder, which for
// Nemo and Caja Debian's packages do not create, in a mount namespace of the
// driver's own), PCManFM-Qt reads the action file that bundle-register
// wrote. Each shows the client's entry
// in the background menu of a watched folder and in an item's menu, and
// choosing it opens the window's folder (the modules) or the clicked item
// (PCManFM-Qt) in the client through its scheme. Each runs under Xvfb on a
// private session bus on which only the test's extension is activatable.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "tests/support/extension_world.h"
#include "tests/support/notification_daemon.h"
#include "tests/support/registry_world.h"
#include "tests/support/session_bus.h"
#include "tests/support/virtual_display.h"

using namespace test_support;

namespace {

// What a file manager needs here, beside the program itself.
std::string whySkipped(const std::string& program, bool mountsModule) {
#if defined(BRACKWELL_SANITIZE)
  if (mountsModule) {
    return program +
           " is not built with AddressSanitizer, so it cannot load the sanitizer "
           "build of the module";
  }
#endif
  if (mountsModule && geteuid() != 0) {
    return "mounting the module over " + program + "'s folder needs root";
  }
  if (mountsModule && !whyNoMountNamespace().empty()) return whyNoMountNamespace();
  for (std::string tool :
       {"/usr/bin/" + program, std::string("/usr/bin/Xvfb"), std::string("/usr/bin/xdotool"),
        std::string("/usr/bin/unshare"), std::string("/usr/bin/python3"),
        std::string("/usr/libexec/at-spi-bus-launcher")}) {
    if (access(tool.c_str(), X_OK) != 0) return tool + " is not installed";
  }
  if (run("/usr/bin/python3", {"python3", "-c", "import pyatspi"}, environmentWith({}))
          .exitStatus != 0) {
    return "python3-pyatspi is not installed";
  }
  return "";
}

/// A registered recording client with an extension, a folder to show and a
/// private bus on which the extension is activatable.
struct Desktop {
  RegistryWorld world{everyUserWorldBase()};
  std::string client = world.root / "Sample.app";
  std::string recorder = client + "/Contents/MacOS/Client";
  std::string folder = world.home + "/Work & Play";
  std::vector<std::string> environment;
  int runs = 0;

  Desktop() {
    writeSampleClientWithExtension(client);
    makeDirectories(folder + "/sub");
    // The user's services, then the system's, as the standard session bus reads them.
    writeFile(world.root / "bus.conf",
              sessionBusConfiguration(world.root.path(), {world.dataHome + "/dbus-1/services",
                                                          world.dataDirs + "/dbus-1/services"}));
    environment =
        world.environment({"XDG_CACHE_HOME=", "XDG_RUNTIME_DIR=", "GSETTINGS_BACKEND=memory"});
    for (auto& entry : environment) {
      // The file managers need the system's schemas and icons.
      if (entry.starts_with("XDG_DATA_DIRS=")) entry += ":/usr/local/share:/usr/share";
    }
  }

  RunResult registerClient() { return world.bundleRegister({client}); }

  /// The command line that runs bundle-register with `arguments` for every
  /// user (RegistryWorld::registerForEveryUser), for the driver.
  std::string forEveryUser(const std::string& arguments) const {
    std::string command = "env";
    for (const auto& entry : world.everyUserEnvironment()) command += " '" + entry + "'";
    for (const auto& word : world.everyUserCommand()) command += " '" + word + "'";
    return command + " " + arguments;
  }

  /// Runs the driver for `program` with `arguments`; the file manager's
  /// output goes to <program>.log in the test's folder.
  RunResult drive(const std::string& program, std::vector<std::string> arguments) {
    std::vector<std::string> argv{
        "unshare",          "-m",
        "/usr/bin/python3", std::string(SOURCE_DIR) + "/tests/fixtures/file_manager_driver.py",
        "--program",        program,
        "--bus-config",     world.root / "bus.conf",
        "--folder",         folder,
        "--wait-for",       recorder + ".record",
        "--program-log",    log(program)};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::filesystem::remove(recorder + ".record");
    // Each run has runtime and cache folders of its own, as after a new login.
    std::string fresh = world.root / ("session-" + std::to_string(++runs));
    makeDirectories(fresh + "/run");
    chmod((fresh + "/run").c_str(), 0700);
    std::vector<std::string> session = environment;
    for (auto& entry : session) {
      if (entry.starts_with("XDG_RUNTIME_DIR=")) entry = "XDG_RUNTIME_DIR=" + fresh + "/run";
      if (entry.starts_with("XDG_CACHE_HOME=")) entry = "XDG_CACHE_HOME=" + fresh + "/cache";
    }
    return run("/usr/bin/unshare", argv, session, std::chrono::seconds(150));
  }

  std::string log(const std::string& program) const { return world.root / (program + ".log"); }

  /// The driver's arguments that mount a copy of `module` over `extensionDir`.
  std::vector<std::string> withModule(const std::string& module, const std::string& extensionDir) {
    std::string modules = world.root / "modules";
    copyExecutable(module, modules + "/" + std::filesystem::path(module).filename().string());
    return {"--module-dir", modules, "--extension-dir", extensionDir};
  }
};

struct ModuleCase {
  const char* program;
  const char* module;        // the built module, "" when it is not built
  const char* extensionDir;  // where the file manager loads modules from
};

class ModuleE2E : public ::testing::TestWithParam<ModuleCase> {};

std::string whySkipped(const ModuleCase& param) {
  if (std::string(param.module).empty()) {
    return std::string("the ") + param.program + " module is not built (no development files)";
  }
  return whySkipped(param.program, true);
}

}  // namespace

// Both menus open the folder the window shows: the target wins over the
// selection, also when the clicked item is a folder itself.
TEST_P(ModuleE2E, BackgroundAndItemMenuEntriesOpenTheWindowsFolderInTheClient) {
  const ModuleCase& param = GetParam();
  std::string skip = whySkipped(param);
  if (!skip.empty()) GTEST_SKIP() << skip;
  Desktop desktop;
  RunResult registered = desktop.registerClient();
  ASSERT_EQ(registered.exitStatus, 0) << registered.err;
  std::vector<std::string> arguments = desktop.withModule(param.module, param.extensionDir);

  struct Case {
    const char* name;
    std::vector<std::string> click;
    std::string entry;
  } cases[] = {
      {"background", {}, "Open Folder in Sample"},
      {"item", {"--on-item", "sub"}, "Open in Sample"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> clicking = arguments;
    clicking.insert(clicking.end(), {"--entry", c.entry});
    clicking.insert(clicking.end(), c.click.begin(), c.click.end());
    RunResult result = desktop.drive(param.program, clicking);
    ASSERT_EQ(result.exitStatus, 0) << result.err << readFile(desktop.log(param.program));
    EXPECT_TRUE(eventually([&] { return recordedArguments(desktop.recorder).size() == 1; }));
    EXPECT_EQ(recordedArguments(desktop.recorder),
              std::vector<std::vector<std::string>>{{expectedOpenURL("fwtest", desktop.folder)}});
  }
}

// A registration made while the file manager shows a watched folder gives
// the entry on the next right-click: the module watches the activation files.
TEST_P(ModuleE2E, ARegistrationMadeWhileTheFolderIsShownGivesTheEntry) {
  const ModuleCase& param = GetParam();
  std::string skip = whySkipped(param);
  if (!skip.empty()) GTEST_SKIP() << skip;
  Desktop desktop;
  std::vector<std::string> arguments = desktop.withModule(param.module, param.extensionDir);
  // The folder of activation files exists, as on a desktop with other services.
  makeDirectories(desktop.world.dataHome + "/dbus-1/services");
  std::string registering = binDir() + "/bundle-register '" + desktop.client + "'";
  arguments.insert(arguments.end(),
                   {"--entry", "Open Folder in Sample", "--once-shown", registering});
  RunResult result = desktop.drive(param.program, arguments);
  ASSERT_EQ(result.exitStatus, 0) << result.err << readFile(desktop.log(param.program));
  EXPECT_TRUE(eventually([&] { return recordedArguments(desktop.recorder).size() == 1; }));
}

// A client registered for every user: its files in a system data folder of
// $XDG_DATA_DIRS, its extension started from the bus's system service
// folder. Its entry shows and opens the folder in it; a registration for
// every user made while the folder is shown gives the entry, and one taken
// back while it is shown takes it away. A user's own registration of the
// same client (a copy of their own) comes first: the entry opens the folder
// in the user's copy.
TEST_P(ModuleE2E, AClientRegisteredForEveryUserHasItsEntryLive) {
  const ModuleCase& param = GetParam();
  std::string skip = whySkipped(param);
  if (!skip.empty()) GTEST_SKIP() << skip;
  struct Case {
    const char* name;
    bool registeredFirst;
    std::function<std::vector<std::string>(const Desktop&)> arguments;
    bool chosen;
    bool alsoByTheUser = false;
  } cases[] = {
      {"registered before the file manager starts", true,
       [](const Desktop&) {
         return std::vector<std::string>{"--entry", "Open Folder in Sample"};
       },
       true},
      {"registered by the user too", true,
       [](const Desktop&) {
         return std::vector<std::string>{"--entry", "Open Folder in Sample"};
       },
       true, true},
      {"registered while the folder is shown", false,
       [](const Desktop& d) {
         return std::vector<std::string>{"--entry", "Open Folder in Sample", "--once-shown",
                                         d.forEveryUser("'" + d.client + "'")};
       },
       true},
      {"taken back while the folder is shown", true,
       [](const Desktop& d) {
         return std::vector<std::string>{"--entry", "Open Folder in Sample", "--gone-after",
                                         d.forEveryUser("-u '" + d.client + "'")};
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Desktop desktop;
    // The system's folder of activation files exists, as on every machine.
    makeDirectories(desktop.world.dataDirs + "/dbus-1/services");
    // Registered by the user first here; one made after the system's shadows
    // it the same way. As root, the one for every user is a real --system one.
    std::string users = desktop.world.root / "user/Sample.app";
    if (c.alsoByTheUser) {
      writeSampleClientWithExtension(users);
      RunResult registered = desktop.world.bundleRegister({users});
      ASSERT_EQ(registered.exitStatus, 0) << registered.err;
    }
    std::string everyones = desktop.client;
    if (c.alsoByTheUser) desktop.recorder = users + "/Contents/MacOS/Client";
    if (c.registeredFirst) {
      RunResult registered = desktop.world.registerForEveryUser({everyones});
      ASSERT_EQ(registered.exitStatus, 0) << registered.err;
    }
    std::vector<std::string> arguments = desktop.withModule(param.module, param.extensionDir);
    for (auto& argument : c.arguments(desktop)) arguments.push_back(argument);
    RunResult result = desktop.drive(param.program, arguments);
    ASSERT_EQ(result.exitStatus, 0) << result.err << readFile(desktop.log(param.program));
    if (!c.chosen) continue;
    EXPECT_TRUE(eventually([&] { return recordedArguments(desktop.recorder).size() == 1; }));
    EXPECT_EQ(recordedArguments(desktop.recorder),
              std::vector<std::vector<std::string>>{{expectedOpenURL("fwtest", desktop.folder)}});
    EXPECT_EQ(recordedArguments(everyones + "/Contents/MacOS/Client").size(),
              c.alsoByTheUser ? 0u : 1u);
  }
}

// And undoing a registration while the folder is shown takes the entry away:
// the menu opened again shows all the file manager's own items it showed
// beside the entry, and not the entry.
TEST_P(ModuleE2E, AnEntryRemovedWhileTheFolderIsShownIsGone) {
  const ModuleCase& param = GetParam();
  std::string skip = whySkipped(param);
  if (!skip.empty()) GTEST_SKIP() << skip;
  Desktop desktop;
  RunResult registered = desktop.registerClient();
  ASSERT_EQ(registered.exitStatus, 0) << registered.err;
  std::vector<std::string> arguments = desktop.withModule(param.module, param.extensionDir);
  std::string undoing = binDir() + "/bundle-register -u '" + desktop.client + "'";
  arguments.insert(arguments.end(), {"--entry", "Open Folder in Sample", "--gone-after", undoing});
  RunResult result = desktop.drive(param.program, arguments);
  EXPECT_EQ(result.exitStatus, 0) << result.err << readFile(desktop.log(param.program));
}

// Many registered clients: every one's entry is on the item menu; once their
// processes ended (as after a long idle), changing the selection and the
// next right-click start none of them, and the menu still shows every entry.
// Only the open starts the chosen client's extension again.
TEST_P(ModuleE2E, EveryClientsEntryShowsAfterTheirProcessesEndedWithoutStartingThem) {
  const ModuleCase& param = GetParam();
  std::string skip = whySkipped(param);
  if (!skip.empty()) GTEST_SKIP() << skip;
  Desktop desktop;
  std::vector<std::string> bundles{desktop.client};
  std::vector<std::string> arguments = desktop.withModule(param.module, param.extensionDir);
  arguments.insert(arguments.end(), {"--on-item", "sub", "--entry", "Open in Sample",
                                     "--end-extension", "com.example.sample.FinderSync"});
  constexpr int kOthers = 7;
  for (int i = 1; i <= kOthers; ++i) {
    std::string n = std::to_string(i);
    std::string bundle = desktop.world.root / ("Other" + n + ".app");
    writeRecordingBundle(bundle, clientInfo("com.example.other" + n, {"fwother" + n}));
    std::string appex = bundle + "/Contents/PlugIns/FinderSync.appex";
    copyExecutable(binDir() + "/Fernwatch", appex + "/Contents/MacOS/Fernwatch");
    writeInfoPlist(appex, extensionInfo("Other" + n, {"fwother" + n},
                                        "com.example.other" + n + ".FinderSync"));
    bundles.push_back(bundle);
    arguments.insert(arguments.end(), {"--entries", "Open in Other" + n, "--end-extension",
                                       "com.example.other" + n + ".FinderSync"});
  }
  RunResult registered = desktop.world.bundleRegister(bundles);
  ASSERT_EQ(registered.exitStatus, 0) << registered.err;
  RunResult result = desktop.drive(param.program, arguments);
  ASSERT_EQ(result.exitStatus, 0) << result.err << readFile(desktop.log(param.program));
  EXPECT_TRUE(eventually([&] { return recordedArguments(desktop.recorder).size() == 1; }));
  EXPECT_EQ(recordedArguments(desktop.recorder),
            std::vector<std::vector<std::string>>{{expectedOpenURL("fwtest", desktop.folder)}});
  auto starts = [&](const std::string& name) {
    std::vector<std::string> lines = linesOf(result.err);
    return std::count(lines.begin(), lines.end(), "FinderSyncExtension initialized for " + name);
  };
  EXPECT_EQ(starts("Sample"), 2) << result.err;
  for (int i = 1; i <= kOthers; ++i) {
    EXPECT_EQ(starts("Other" + std::to_string(i)), 1) << i << "\n" << result.err;
  }
}

// The extension's Info.plist changed while the folder is shown (its display
// name), and its process ended, as after an idle spell: the next menu shows
// the entry under the new name, not the one asked for before.
TEST_P(ModuleE2E, AnInfoPlistChangedWhileTheFolderIsShownShowsOnTheNextMenu) {
  const ModuleCase& param = GetParam();
  std::string skip = whySkipped(param);
  if (!skip.empty()) GTEST_SKIP() << skip;
  Desktop desktop;
  RunResult registered = desktop.registerClient();
  ASSERT_EQ(registered.exitStatus, 0) << registered.err;
  std::string renamed = desktop.world.root / "Renamed.appex";
  writeInfoPlist(renamed, extensionInfo("Renamed", {"fwtest"}, "com.example.sample.FinderSync"));
  std::string script = desktop.world.root / "rename.sh";
  writeFile(
      script,
      "set -e\n"
      "cp \"$1/Contents/Info.plist\" \"$2/Contents/Info.plist\"\n"
      "call() { gdbus call --session --dest org.freedesktop.DBus --object-path "
      "/org/freedesktop/DBus --method org.freedesktop.DBus.$1 \"$2\"; }\n"
      "pid=$(call GetConnectionUnixProcessID \"$3\" | sed 's/^(uint32 \\([0-9]*\\),)$/\\1/')\n"
      "kill \"$pid\"\n"
      "while [ \"$(call NameHasOwner \"$3\")\" != '(false,)' ]; do sleep 0.1; done\n");
  std::vector<std::string> arguments = desktop.withModule(param.module, param.extensionDir);
  arguments.insert(arguments.end(),
                   {"--entry", "Open Folder in Renamed", "--once-shown",
                    "/bin/sh '" + script + "' '" + renamed + "' '" + desktop.client +
                        "/Contents/PlugIns/FinderSync.appex' com.example.sample.FinderSync"});
  RunResult result = desktop.drive(param.program, arguments);
  ASSERT_EQ(result.exitStatus, 0) << result.err << readFile(desktop.log(param.program));
  EXPECT_TRUE(eventually([&] { return recordedArguments(desktop.recorder).size() == 1; }));
}

// A registered client whose scheme no application handles any more (its
// desktop entry lists the scheme no longer, and neither mimeapps.list nor
// the folder's MIME cache names a handler for it): choosing its entry in the
// file manager gives a notification in words at a real dunst (configured as
// it is installed) on the file manager's display and bus, while the
// extension logs the failure as it always has.
TEST_P(ModuleE2E, AnEntryWhoseSchemeNoApplicationHandlesTellsTheUser) {
  const ModuleCase& param = GetParam();
  std::string skip = whySkipped(param);
  if (!skip.empty()) GTEST_SKIP() << skip;
  if (!NotificationDaemon::installed()) GTEST_SKIP() << "dunst is not installed";
  Desktop desktop;
  RunResult registered = desktop.registerClient();
  ASSERT_EQ(registered.exitStatus, 0) << registered.err;
  std::string entry = desktop.world.desktopFile("com.example.sample");
  ASSERT_NE(readFile(entry).find("x-scheme-handler/fwtest"), std::string::npos);
  writeFile(entry, std::regex_replace(readFile(entry), std::regex("MimeType=[^\n]*\n"), ""));
  for (const std::string& handlers :
       {desktop.world.mimeappsList(), desktop.world.dataHome + "/applications/mimeinfo.cache"}) {
    if (!exists(handlers)) continue;
    writeFile(handlers, std::regex_replace(readFile(handlers),
                                           std::regex("x-scheme-handler/fwtest=[^\n]*\n"), ""));
  }
  VirtualDisplay display;
  ASSERT_TRUE(display.running());
  PrivateSessionBus bus(desktop.world.dataHome + "/dbus-1/services", desktop.environment);
  NotificationDaemon dunst(bus, display);
  std::vector<std::string> arguments = desktop.withModule(param.module, param.extensionDir);
  arguments.insert(arguments.end(),
                   {"--display", display.name(), "--bus-address", bus.address(), "--entry",
                    "Open Folder in Sample", "--wait-for", dunst.recordFile()});
  RunResult result = desktop.drive(param.program, arguments);
  ASSERT_EQ(result.exitStatus, 0) << result.err << readFile(desktop.log(param.program))
                                  << dunst.errSoFar() << bus.errSoFar();
  ASSERT_TRUE(eventually([&] { return !dunst.shown().empty(); })) << dunst.errSoFar();
  ASSERT_EQ(dunst.shown().size(), 1u);
  nlohmann::json shown = dunst.shown().front();
  EXPECT_EQ(shown["DUNST_APP_NAME"], "Sample");
  EXPECT_EQ(shown["DUNST_DESKTOP_ENTRY"], "com.example.sample");
  EXPECT_EQ(shown["DUNST_SUMMARY"], "Could not open \u201cWork & Play\u201d");
  // dunst as installed reads bodies as markup ("body-markup"): the folder's
  // name comes escaped, so that it is drawn as it is.
  EXPECT_EQ(shown["DUNST_BODY"],
            "Sample could not open \u201cWork &amp; Play\u201d: no application handles fwtest: "
            "links. Run bundle-register again.");
  for (const char* key : {"DUNST_SUMMARY", "DUNST_BODY"}) {
    std::string text = shown.value(key, "");
    for (const char* foreign : {"GDBus", "Error:", "org.freedesktop", "Operation not supported",
                                "No such file", "errno"}) {
      EXPECT_EQ(text.find(foreign), std::string::npos) << key << ": " << text;
    }
  }

  // The extension's lines for the open, as without the notification.
  std::vector<std::string> logged;
  for (const std::string& line : linesOf(bus.errSoFar())) {
    if (line.starts_with("FinderSyncExtension: ")) logged.push_back(line);
  }
  ASSERT_GE(logged.size(), 3u) << bus.errSoFar();
  EXPECT_EQ(std::vector<std::string>(logged.end() - 3, logged.end()),
            (std::vector<std::string>{
                "FinderSyncExtension: Opening path " + desktop.folder,
                "FinderSyncExtension: Opening via URL scheme: " +
                    expectedOpenURL("fwtest", desktop.folder),
                "FinderSyncExtension: ERROR - Failed to open URL: Operation not supported"}));
}

// Two real users and one registration for every user: each user's own file
// manager (the module mounted as root, then everything run as the user, on
// the user's own bus and display) shows the entry on a folder of their home,
// and choosing it starts the client as that user.
TEST_P(ModuleE2E, EachRealUsersFileManagerOpensAClientRegisteredForEveryUser) {
  const ModuleCase& param = GetParam();
  std::string skip = whySkipped(param);
  if (!skip.empty()) GTEST_SKIP() << skip;
  // Nemo run as another user than root shows no entry yet, and Caja's
  // driver cannot set it up as that user: Nautilus's row alone runs.
  if (std::string(param.program) != "nautilus") {
    GTEST_SKIP() << param.program << " is not driven as another user yet";
  }
  Desktop desktop;
  if (!desktop.world.systemForReal) GTEST_SKIP() << "no folder below which root alone writes";
  TwoUsers two(desktop.world.root.path());
  if (!two.made) GTEST_SKIP() << "no users for the test: " << two.why;
  std::string records = desktop.world.root / "records";
  makeDirectories(records);
  chmod(records.c_str(), 01777);
  writeIdentityClient(desktop.client, records);
  makeDirectories(desktop.world.dataDirs + "/dbus-1/services");
  RunResult registered = desktop.world.registerForEveryUser({desktop.client});
  ASSERT_EQ(registered.exitStatus, 0) << registered.err;
  std::vector<std::string> module = desktop.withModule(param.module, param.extensionDir);
  for (const auto& user : two.users) {
    SCOPED_TRACE(user.name);
    std::string session = user.home + "/session";
    std::string folder = user.home + "/Work & Play";
    for (const std::string& made : {session + "/run", session + "/cache", folder}) {
      makeDirectories(made);
    }
    chmod((session + "/run").c_str(), 0700);
    std::string programLog = session + "/" + param.program + ".log";
    writeFile(programLog, "");
    writeFile(session + "/bus.conf",
              sessionBusConfiguration(session, {user.home + "/.local/share/dbus-1/services",
                                                desktop.world.dataDirs + "/dbus-1/services"}));
    RunResult owned = run("/bin/chown", {"chown", "-R", user.name + ":", session, folder}, {});
    ASSERT_EQ(owned.exitStatus, 0) << owned.err;
    std::string record = records + "/" + user.name;
    std::vector<std::string> argv{
        "unshare",          "-m",
        "/usr/bin/python3", std::string(SOURCE_DIR) + "/tests/fixtures/file_manager_driver.py",
        "--program",        param.program,
        "--bus-config",     session + "/bus.conf",
        "--folder",         folder,
        "--wait-for",       record,
        "--program-log",    programLog,
        "--as-user",        std::to_string(user.uid) + ":" + std::to_string(user.gid),
        "--entry",          "Open Folder in Sample"};
    argv.insert(argv.end(), module.begin(), module.end());
    const char* path = std::getenv("PATH");
    std::vector<std::string> environment{
        "HOME=" + user.home,
        std::string("PATH=") + (path ? path : "/usr/bin:/bin"),
        "XDG_DATA_DIRS=" + desktop.world.dataDirs + ":/usr/local/share:/usr/share",
        "XDG_CONFIG_DIRS=" + desktop.world.configDirs,
        "XDG_RUNTIME_DIR=" + session + "/run",
        "XDG_CACHE_HOME=" + session + "/cache",
        "GSETTINGS_BACKEND=memory"};
    RunResult result = run("/usr/bin/unshare", argv, environment, std::chrono::seconds(150));
    ASSERT_EQ(result.exitStatus, 0) << result.err << readFile(programLog);
    EXPECT_TRUE(eventually([&] { return exists(record); }));
    EXPECT_EQ(readFile(record), expectedOpenURL("fwtest", folder) + "\n");
  }
}

INSTANTIATE_TEST_SUITE_P(FileManagers, ModuleE2E,
                         ::testing::Values(
#if defined(NAUTILUS_MODULE)
                             ModuleCase{"nautilus", NAUTILUS_MODULE, NAUTILUS_EXTENSION_DIR},
#else
        ModuleCase{"nautilus", "", ""},
#endif
#if defined(NEMO_MODULE)
                             ModuleCase{"nemo", NEMO_MODULE, NEMO_EXTENSION_DIR},
#else
        ModuleCase{"nemo", "", ""},
#endif
#if defined(CAJA_MODULE)
                             ModuleCase{"caja", CAJA_MODULE, CAJA_EXTENSION_DIR}
#else
        ModuleCase{"caja", "", ""}
#endif
                             ),
                         [](const auto& info) { return std::string(info.param.program); });

// PCManFM-Qt reads the action file of the registration: its entry opens the
// clicked item, or the window's folder from the background menu. Its context
// menus are not in the accessibility tree: the keys walk up from the menu's
// end to the entry (the two items below it are Debian 12's pcmanfm-qt's own).
TEST(PCManFMQtE2E, TheRegisteredActionOpensTheFolderOrTheClickedItem) {
  std::string skip = whySkipped("pcmanfm-qt", false);
  if (!skip.empty()) GTEST_SKIP() << skip;
  Desktop desktop;
  RunResult registered = desktop.registerClient();
  ASSERT_EQ(registered.exitStatus, 0) << registered.err;
  struct Case {
    const char* name;
    std::vector<std::string> click;
    std::string opened;
  } cases[] = {
      {"background", {"--keys", "Up Up Return"}, desktop.folder},
      {"item", {"--on-item", "sub", "--keys", "Up Up Up Return"}, desktop.folder + "/sub"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a settings file, and also with the files it leaves behind when
    // it is ended, pcmanfm-qt 1.2 often shows no window here (seen in 2 of 3
    // runs): each run starts from an empty settings file alone.
    std::filesystem::remove_all(desktop.world.configHome + "/pcmanfm-qt");
    writeFile(desktop.world.configHome + "/pcmanfm-qt/default/settings.conf", "");
    RunResult result = desktop.drive("pcmanfm-qt", c.click);
    ASSERT_EQ(result.exitStatus, 0) << result.err << readFile(desktop.log("pcmanfm-qt"));
    EXPECT_TRUE(eventually([&] { return recordedArguments(desktop.recorder).size() == 1; }));
    EXPECT_EQ(recordedArguments(desktop.recorder),
              std::vector<std::vector<std::string>>{{expectedOpenURL("fwtest", c.opened)}});
  }

  // Undoing the registration leaves no action file, Dolphin's included, and
  // takes the folders it made for them along.
  std::string dolphin = desktop.world.dataHome + "/kio/servicemenus";
  std::string actions = desktop.world.dataHome + "/file-manager/actions";
  ASSERT_TRUE(exists(dolphin + "/fernwatch-com.example.sample.FinderSync.desktop"));
  ASSERT_TRUE(exists(actions + "/fernwatch-com.example.sample.FinderSync.desktop"));
  RunResult undone = desktop.world.bundleRegister({"-u", desktop.client});
  ASSERT_EQ(undone.exitStatus, 0) << undone.err;
  EXPECT_FALSE(exists(dolphin));
  EXPECT_FALSE(exists(actions));
}

// Caja lets modules add toolbar buttons: the extension's toolbar item is one,
// and pressing it opens the window's folder.
TEST(CajaE2E, TheToolbarButtonOpensTheWindowsFolder) {
#if defined(CAJA_MODULE)
  std::string skip = whySkipped("caja", true);
  if (!skip.empty()) GTEST_SKIP() << skip;
  Desktop desktop;
  RunResult registered = desktop.registerClient();
  ASSERT_EQ(registered.exitStatus, 0) << registered.err;
  std::vector<std::string> arguments = desktop.withModule(CAJA_MODULE, CAJA_EXTENSION_DIR);
  arguments.insert(arguments.end(), {"--press", "Open in Sample"});
  RunResult result = desktop.drive("caja", arguments);
  ASSERT_EQ(result.exitStatus, 0) << result.err << readFile(desktop.log("caja"));
  EXPECT_TRUE(eventually([&] { return recordedArguments(desktop.recorder).size() == 1; }));
  EXPECT_EQ(recordedArguments(desktop.recorder),
            std::vector<std::vector<std::string>>{{expectedOpenURL("fwtest", desktop.folder)}});
#else
  GTEST_SKIP() << "the caja module is not built (no development files)";
#endif
}
