// Failures the user sees: an open that fails or an extension that cannot be
// reached gives a notification in words, at a real dunst (configured as it is
// installed) under Xvfb, under the client's name; the extension's own log
// lines stay as they were. The file managers' host is driven here exactly as
// a module drives it (its module glue: the process's one host on the session
// bus, the background menu of a folder, the entry chosen as its menu item's
// "activate" does) against the real Fernwatch started by D-Bus activation.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <regex>

#include "common/log.h"
#include "file_manager_hosts/host/module_glue.h"
#include "tests/support/extension_world.h"
#include "tests/support/notification_daemon.h"
#include "tests/support/registry_world.h"

using namespace test_support;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

std::string whySkipped() {
  if (!NotificationDaemon::installed() || !VirtualDisplay::toolsInstalled()) {
    return "dunst or Xvfb is not installed (scripts/setup installs them)";
  }
  return "";
}

// A PNG of one pixel.
const std::string kPNG(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00"
    "\x00\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78"
    "\xda\x63\x50\x48\x38\xf0\x1f\x00\x04\x24\x02\x40\x35\xf9\x73\xd6\x00\x00\x00\x00\x49"
    "\x45\x4e\x44\xae\x42\x60\x82",
    70);

// What a notification must never show: a bus's or a system call's error text.
void expectPlainWords(const json& shown) {
  for (const char* key : {"DUNST_SUMMARY", "DUNST_BODY"}) {
    std::string text = shown.value(key, "");
    for (const char* foreign : {"GDBus", "Error:", "org.freedesktop", "Operation not supported",
                                "No such file", "errno"}) {
      EXPECT_EQ(text.find(foreign), std::string::npos) << key << ": " << text;
    }
  }
}

}  // namespace

// Thunar keeps the custom action it read at its start after `-u`; choosing
// it runs `Fernwatch open` on a client whose scheme no application handles
// any more. Fernwatch, standing for the platform there, tells the user; the
// summary, plain text, shows a folder name's control and bidirectional
// control characters as spaces.
TEST(FailureNotices, AStaleThunarActionRunThroughFernwatchOpenTellsTheUser) {
  std::string skip = whySkipped();
  if (!skip.empty()) GTEST_SKIP() << skip;
  if (access("/usr/bin/thunar", X_OK) != 0) GTEST_SKIP() << "Thunar is not installed";
  struct Case {
    std::string folderName;
    std::string summary;
    std::optional<std::string> body;  // none: as the service renders its escapes
  } cases[] = {
      {"Work", "Could not open \u201cWork\u201d",
       "Sample could not open \u201cWork\u201d: no application handles fwtest: links. Run "
       "bundle-register again."},
      {"W\no\x1br\x07k\u202e\u2066", "Could not open \u201cW o r k  \u201d", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(common::escapedForLog(c.folderName));
    RegistryWorld world;
    std::string client = world.root / "Sample.app";
    writeSampleClientWithExtension(client);
    std::string folder = world.home + "/" + c.folderName;
    makeDirectories(folder);
    RunResult registered = world.bundleRegister({client});
    ASSERT_EQ(registered.exitStatus, 0) << registered.err;
    // The action's command as Thunar read it, before the registration went.
    std::smatch found;
    std::string actions = readFile(world.configHome + "/Thunar/uca.xml");
    ASSERT_TRUE(std::regex_search(actions, found, std::regex("<command>([^<]*)</command>")))
        << actions;
    std::string command = found[1].str();
    for (auto [entity, character] : {std::pair{"&quot;", "\""},
                                     {"&apos;", "'"},
                                     {"&lt;", "<"},
                                     {"&gt;", ">"},
                                     {"&amp;", "&"}}) {
      command = std::regex_replace(command, std::regex(entity), character);
    }
    ASSERT_NE(command.find(" open --target %f"), std::string::npos) << command;
    SCOPED_TRACE(command);
    RunResult undone = world.bundleRegister({"-u", client});
    ASSERT_EQ(undone.exitStatus, 0) << undone.err;

    VirtualDisplay display;
    ASSERT_TRUE(display.running());
    PrivateSessionBus bus;
    NotificationDaemon dunst(bus, display);
    // Thunar puts the quoted path for %f and runs the command line.
    g_autofree char* quoted = g_shell_quote(folder.c_str());
    command = std::regex_replace(command, std::regex("%f"), quoted);
    RunResult chosen =
        run("/bin/sh", {"sh", "-c", command}, world.environment({bus.environmentEntry()}));
    EXPECT_EQ(chosen.exitStatus, 1);
    std::vector<std::string> lines = linesOf(chosen.err);
    ASSERT_GE(lines.size(), 3u) << chosen.err;
    EXPECT_EQ(
        std::vector<std::string>(lines.end() - 3, lines.end()),
        (std::vector<std::string>{
            common::escapedForLog("FinderSyncExtension: Opening path " + folder),
            "FinderSyncExtension: Opening via URL scheme: " + expectedOpenURL("fwtest", folder),
            "FinderSyncExtension: ERROR - Failed to open URL: Operation not supported"}));

    ASSERT_TRUE(eventually([&] { return !dunst.shown().empty(); }, 20s)) << dunst.errSoFar();
    ASSERT_EQ(dunst.shown().size(), 1u);
    json shown = dunst.shown().front();
    EXPECT_EQ(shown["DUNST_APP_NAME"], "Sample");
    EXPECT_EQ(shown["DUNST_SUMMARY"], c.summary);
    if (c.body) {
      EXPECT_EQ(shown["DUNST_BODY"], *c.body);
    }
    expectPlainWords(shown);
  }
}

// The host of the modules (Nautilus, Nemo, Caja): an open that the extension
// made and that failed (the client's desktop entry gone, so no application
// handles its scheme), and an extension that cannot be reached (its bundle
// deleted), each give a notification under the client as it was registered
// when the menu was made. One test, as the host is one per process.
TEST(FailureNotices, TheModulesHostTellsTheUserOfAFailedOpenAndOfAnUnreachableExtension) {
  std::string skip = whySkipped();
  if (!skip.empty()) GTEST_SKIP() << skip;
  RegistryWorld world;
  std::string client = world.root / "Sample.app";
  writeSampleClientWithExtension(client);
  writeInfoPlist(client,
                 clientInfo("com.example.sample", {"fwtest"},
                            {{"CFBundleIconFile", common::PlistValue{std::string("AppIcon")}}}));
  writeFile(client + "/Contents/Resources/AppIcon.png", kPNG);
  std::string folder = world.home + "/Work";
  makeDirectories(folder);
  RunResult registered = world.bundleRegister({client});
  ASSERT_EQ(registered.exitStatus, 0) << registered.err;
  std::string icon;
  for (const auto& file :
       std::filesystem::recursive_directory_iterator(world.dataHome + "/icons/hicolor")) {
    if (file.path().filename() == "com.example.sample.png") icon = file.path();
  }

  VirtualDisplay display;
  ASSERT_TRUE(display.running());
  PrivateSessionBus bus(world.dataHome + "/dbus-1/services", world.environment());
  NotificationDaemon dunst(bus, display);
  // What the file manager's process has: its session bus and the user's folders.
  for (const auto& entry : world.environment({bus.environmentEntry()})) {
    size_t equals = entry.find('=');
    setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
  }
  auto nextNotice = [&](size_t count) {
    EXPECT_TRUE(eventually(
        [&] {
          g_main_context_iteration(nullptr, FALSE);
          return dunst.shown().size() >= count;
        },
        20s))
        << dunst.errSoFar() << bus.errSoFar();
    return dunst.shown().size() >= count ? dunst.shown()[count - 1] : json();
  };
  auto extensionProcess = [&] {
    RunResult owner =
        run("/usr/bin/gdbus",
            {"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
             "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID",
             "com.example.sample.FinderSync"},
            environmentWith({bus.environmentEntry()}));
    std::smatch pid;
    if (!std::regex_search(owner.out, pid, std::regex("uint32 ([0-9]+)"))) return 0;
    return std::stoi(pid[1]);
  };

  // The menu is made while the client is registered; then its desktop entry
  // goes, and the extension's next process finds no handler for its scheme.
  fm_host::LocationItem warm(g_file_new_for_path(folder.c_str()), nullptr);
  std::vector<fm_host::MenuEntry> entries;
  ASSERT_TRUE(eventually([&] {
    entries = fm_host::backgroundMenu(warm);
    return !entries.empty();
  })) << bus.errSoFar();
  std::filesystem::remove(world.desktopFile("com.example.sample"));
  int extension = extensionProcess();
  ASSERT_GT(extension, 0);
  ASSERT_EQ(kill(extension, SIGTERM), 0);
  ASSERT_TRUE(eventually([&] { return extensionProcess() == 0; }));
  fm_host::moduleHost()->choose(entries[0]);
  json failedOpen = nextNotice(1);
  EXPECT_EQ(failedOpen["DUNST_APP_NAME"], "Sample");
  EXPECT_EQ(failedOpen["DUNST_DESKTOP_ENTRY"], "com.example.sample");
  EXPECT_EQ(failedOpen["DUNST_ICON_PATH"], icon);
  EXPECT_EQ(failedOpen["DUNST_SUMMARY"], "Could not open \u201cWork\u201d");
  EXPECT_EQ(failedOpen["DUNST_BODY"],
            "Sample could not open \u201cWork\u201d: no application handles fwtest: links. Run "
            "bundle-register again.");
  expectPlainWords(failedOpen);

  // The bundle deleted and its process gone: the entry's extension cannot be started.
  extension = extensionProcess();
  if (extension > 0) kill(extension, SIGTERM);
  ASSERT_TRUE(eventually([&] { return extensionProcess() == 0; }));
  std::filesystem::remove_all(client);
  fm_host::moduleHost()->choose(entries[0]);
  json unreachable = nextNotice(2);
  EXPECT_EQ(unreachable["DUNST_APP_NAME"], "Sample");
  EXPECT_EQ(unreachable["DUNST_ICON_PATH"], icon);
  EXPECT_EQ(unreachable["DUNST_SUMMARY"], "Could not open \u201cWork\u201d");
  EXPECT_EQ(unreachable["DUNST_BODY"],
            "Sample could not open \u201cWork\u201d: its Finder extension could not be reached. "
            "Run bundle-register again.");
  expectPlainWords(unreachable);
}
