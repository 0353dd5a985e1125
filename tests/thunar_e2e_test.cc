// Thunar's toolbar plays the extension's toolbar item: bundle-register merges
// the client's custom action into the user's uca.xml, Thunar shows it as a
// toolbar button, pressing it opens the window's folder in the client, and
// bundle-register -u gives back the user's configuration as it was. Thunar runs
// under Xvfb on a private session bus whose only activatable services are the
// settings daemon and the test's extension.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/extension_world.h"
#include "tests/support/registry_world.h"
#include "tests/support/session_bus.h"

using namespace test_support;

namespace {

const std::string kUserActions =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<actions>\n"
    "<action>\n"
    "\t<icon>utilities-terminal</icon>\n"
    "\t<name>Open Terminal Here</name>\n"
    "\t<unique-id>1700000000000000-1</unique-id>\n"
    "\t<command>exo-open --working-directory %f --launch TerminalEmulator</command>\n"
    "\t<description>Example for a custom action</description>\n"
    "\t<patterns>*</patterns>\n"
    "\t<startup-notify/>\n"
    "\t<directories/>\n"
    "</action>\n"
    "</actions>\n";

const char kXfconfService[] = "/usr/share/dbus-1/services/org.xfce.Xfconf.service";

std::string whySkipped() {
  for (const char* tool : {"/usr/bin/thunar", "/usr/bin/xfconf-query", "/usr/bin/Xvfb",
                           "/usr/bin/python3", "/usr/libexec/at-spi-bus-launcher"}) {
    if (access(tool, X_OK) != 0) return std::string(tool) + " is not installed";
  }
  if (access(kXfconfService, R_OK) != 0) return "the Xfconf settings daemon is not installed";
  if (run("/usr/bin/python3", {"python3", "-c", "import pyatspi"}, environmentWith({}))
          .exitStatus != 0) {
    return "python3-pyatspi is not installed";
  }
  return "";
}

}  // namespace

TEST(ThunarE2E, TheToolbarButtonOpensTheFolderOfAHostileBundleAndUndoGivesBackTheUsersActions) {
  std::string skip = whySkipped();
  if (!skip.empty()) GTEST_SKIP() << skip;
  RegistryWorld world;
  // The user has no actions of their own: Thunar shows the system's, and the
  // first registration starts the user's file from them, so they stay.
  std::string actions = world.configHome + "/Thunar/uca.xml";
  writeFile(world.configDirs + "/Thunar/uca.xml", kUserActions);
  // A hostile bundle path: Thunar expands field codes inside quotes too, so
  // an unescaped %f here would put the folder's path into the shell unquoted.
  const std::string client = world.root / "Evil%f's.app";
  writeSampleClientWithExtension(client);
  RunResult registered = world.bundleRegister({client});
  ASSERT_EQ(registered.exitStatus, 0) << registered.err;
  EXPECT_NE(readFile(actions).find("<name>Open Terminal Here</name>"), std::string::npos);

  std::string services = world.dataHome + "/dbus-1/services";
  writeFile(services + "/org.xfce.Xfconf.service", readFile(kXfconfService));
  std::string folder = world.home + "/x`cd;touch PWNED` & Play";
  makeDirectories(folder);
  std::string runtime = world.root / "run";
  makeDirectories(runtime);
  chmod(runtime.c_str(), 0700);
  writeFile(world.root / "bus.conf", sessionBusConfiguration(world.root.path(), services));
  std::vector<std::string> environment =
      world.environment({"XDG_CACHE_HOME=" + world.root / "cache", "XDG_RUNTIME_DIR=" + runtime});
  for (auto& entry : environment) {
    if (entry.starts_with("XDG_DATA_DIRS=")) entry += ":/usr/local/share:/usr/share";
  }
  // Thunar's 17 own toolbar items come first, then one per custom action
  // (the user's and ours): all of them shown.
  std::string visible = "1";
  for (int i = 1; i < 17 + 2; ++i) visible += ",1";

  // The system's "Open Terminal Here" is shown beside our button.
  std::string recorder = client + "/Contents/MacOS/Client";
  std::string driver = std::string(SOURCE_DIR) + "/tests/fixtures/file_manager_driver.py";
  RunResult result = run("/usr/bin/python3",
                         {"python3", driver, "--program", "thunar", "--bus-config",
                          world.root / "bus.conf", "--folder", folder, "--press", "Open in Sample",
                          "--xfconf", "/last-toolbar-visible-buttons=" + visible, "--wait-for",
                          recorder + ".record", "--program-log", world.root / "thunar.log"},
                         environment, std::chrono::seconds(150));
  ASSERT_EQ(result.exitStatus, 0) << result.err << readFile(world.root / "thunar.log");
  EXPECT_TRUE(eventually([&] { return recordedArguments(recorder).size() == 1; }));
  EXPECT_EQ(recordedArguments(recorder),
            std::vector<std::vector<std::string>>{{expectedOpenURL("fwtest", folder)}});
  EXPECT_FALSE(exists(world.home + "/PWNED")) << "the folder's name ran as a command";

  RunResult unregistered = world.bundleRegister({"-u", client});
  ASSERT_EQ(unregistered.exitStatus, 0) << unregistered.err;
  EXPECT_FALSE(exists(actions)) << "the user's configuration is as it was: no file";
  EXPECT_FALSE(exists(services + "/com.example.sample.FinderSync.service"));
}
