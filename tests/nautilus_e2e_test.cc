// The real Nautilus with our module: a registered client's entry in the
// background menu of a watched folder opens that folder in the client.
// Nautilus loads modules only from its system folder, so the driver mounts
// the built module over it in a mount namespace of its own; the desktop runs
// on Xvfb with a private session bus on which only the test's extension is
// activatable, so that no indexer or volume monitor looks at the test's home.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/extension_world.h"
#include "tools/register_extension.h"

using namespace test_support;

namespace {

bool installed(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

std::string whySkipped() {
#if defined(BRACKWELL_SANITIZE)
  return "Nautilus is not built with AddressSanitizer, so it cannot load the sanitizer build of "
         "the module";
#elif !defined(NAUTILUS_MODULE)
  return "the Nautilus module is not built (no libnautilus-extension-4)";
#else
  if (geteuid() != 0) return "mounting the module over Nautilus's folder needs root";
  for (const char* tool :
       {"/usr/bin/nautilus", "/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/unshare",
        "/usr/bin/python3", "/usr/bin/import", "/usr/libexec/at-spi-bus-launcher"}) {
    if (!installed(tool)) return std::string(tool) + " is not installed";
  }
  if (run("/usr/bin/python3", {"python3", "-c", "import pyatspi"}, environmentWith({}))
          .exitStatus != 0) {
    return "python3-pyatspi is not installed";
  }
  return "";
#endif
}

}  // namespace

TEST(NautilusE2E, BackgroundMenuEntryOpensTheFolderInTheClient) {
  std::string skip = whySkipped();
  if (!skip.empty()) GTEST_SKIP() << skip;
#if defined(NAUTILUS_MODULE)
  ExtensionWorld world(extensionInfo("Sample", {"fwtest"}, "com.example.sample.FinderSync"));
  world.registerHandler("fwtest", "fwtest-handler");
  std::string services = world.dataHome + "/dbus-1/services";
  register_extension::Places places{services, world.configHome + "/Thunar/uca.xml"};
  ASSERT_EQ(register_extension::registerExtension(world.client, places), "");

  std::string folder = world.home + "/Work & Play";
  makeDirectories(folder + "/sub");
  copyExecutable(NAUTILUS_MODULE, world.root / "extensions/libnautilus-fernwatch.so");
  std::string runtime = world.root / "run";
  makeDirectories(runtime);
  chmod(runtime.c_str(), 0700);
  writeFile(world.root / "bus.conf",
            "<busconfig>\n  <type>session</type>\n  <listen>unix:dir=" + world.root.path() +
                "</listen>\n  <auth>EXTERNAL</auth>\n  <servicedir>" + services +
                "</servicedir>\n  <policy context=\"default\">\n    <allow send_destination=\"*\" "
                "eavesdrop=\"true\"/>\n    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  "
                "</policy>\n</busconfig>\n");

  std::vector<std::string> environment = world.environment();
  for (auto& entry : environment) {
    // Nautilus needs the system's schemas and icons; the handler is found first in the test's.
    if (entry.starts_with("XDG_DATA_DIRS=")) entry += ":/usr/local/share:/usr/share";
  }
  environment.push_back("XDG_CACHE_HOME=" + world.root / "cache");
  environment.push_back("XDG_RUNTIME_DIR=" + runtime);
  environment.push_back("GSETTINGS_BACKEND=memory");
  std::string driver = std::string(SOURCE_DIR) + "/tests/fixtures/nautilus_driver.py";
  RunResult result =
      run("/usr/bin/unshare",
          {"unshare", "-m", "/usr/bin/python3", driver, "--module-dir", world.root / "extensions",
           "--extension-dir", NAUTILUS_EXTENSION_DIR, "--bus-config", world.root / "bus.conf",
           "--folder", folder, "--entry", "Open Folder in Sample", "--wait-for",
           world.recorder + ".record", "--nautilus-log", world.root / "nautilus.log"},
          environment, std::chrono::seconds(150));
  ASSERT_EQ(result.exitStatus, 0) << result.err << readFile(world.root / "nautilus.log");
  EXPECT_EQ(world.handlerRuns(),
            std::vector<std::vector<std::string>>{{expectedOpenURL("fwtest", folder)}});
#endif
}
