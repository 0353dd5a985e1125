// The real Nautilus with our module: a registered client's entry in the
// background menu of a watched folder opens that folder in the client.
// Nautilus loads modules only from its system folder, so the driver mounts
// the built module over it in a mount namespace of its own; the desktop runs
// on Xvfb with a private session bus on which only the test's extension is
// activatable, so that no indexer or volume monitor looks at the test's home.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/extension_world.h"
#include "tests/support/registry_world.h"

using namespace test_support;

namespace {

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
    if (access(tool, X_OK) != 0) return std::string(tool) + " is not installed";
  }
  if (run("/usr/bin/python3", {"python3", "-c", "import pyatspi"}, environmentWith({}))
          .exitStatus != 0) {
    return "python3-pyatspi is not installed";
  }
  return "";
#endif
}

}  // namespace

TEST(NautilusE2E, BackgroundAndItemMenuEntriesOpenTheWindowsFolderInTheClient) {
  std::string skip = whySkipped();
  if (!skip.empty()) GTEST_SKIP() << skip;
#if defined(NAUTILUS_MODULE)
  // A client registered as users register one: its main executable records
  // the URLs it is started with.
  RegistryWorld world;
  const std::string client = world.root / "Sample.app";
  writeSampleClientWithExtension(client);
  RunResult registered = world.bundleRegister({client});
  ASSERT_EQ(registered.exitStatus, 0) << registered.err;

  std::string folder = world.home + "/Work & Play";
  makeDirectories(folder + "/sub");
  copyExecutable(NAUTILUS_MODULE, world.root / "extensions/libnautilus-fernwatch.so");
  std::string runtime = world.root / "run";
  makeDirectories(runtime);
  chmod(runtime.c_str(), 0700);
  writeFile(world.root / "bus.conf",
            "<busconfig>\n  <type>session</type>\n  <listen>unix:dir=" + world.root.path() +
                "</listen>\n  <auth>EXTERNAL</auth>\n  <servicedir>" + world.dataHome +
                "/dbus-1/services</servicedir>\n  <policy context=\"default\">\n    <allow "
                "send_destination=\"*\" eavesdrop=\"true\"/>\n    <allow eavesdrop=\"true\"/>\n "
                "   <allow own=\"*\"/>\n  </policy>\n</busconfig>\n");

  std::vector<std::string> environment =
      world.environment({"XDG_CACHE_HOME=" + world.root / "cache", "XDG_RUNTIME_DIR=" + runtime,
                         "GSETTINGS_BACKEND=memory"});
  for (auto& entry : environment) {
    // Nautilus needs the system's schemas and icons; the client is found first in the test's.
    if (entry.starts_with("XDG_DATA_DIRS=")) entry += ":/usr/local/share:/usr/share";
  }
  std::string recorder = client + "/Contents/MacOS/Client";
  std::string driver = std::string(SOURCE_DIR) + "/tests/fixtures/file_manager_driver.py";
  // Both menus open the folder the window shows: the target wins over the
  // selection, also when the clicked item is a folder itself.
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
    std::vector<std::string> argv{"unshare",          "-m",
                                  "/usr/bin/python3", driver,
                                  "--module-dir",     world.root / "extensions",
                                  "--extension-dir",  NAUTILUS_EXTENSION_DIR,
                                  "--bus-config",     world.root / "bus.conf",
                                  "--folder",         folder,
                                  "--entry",          c.entry,
                                  "--wait-for",       recorder + ".record",
                                  "--program-log",    world.root / "nautilus.log"};
    argv.insert(argv.end(), c.click.begin(), c.click.end());
    std::filesystem::remove(recorder + ".record");
    RunResult result = run("/usr/bin/unshare", argv, environment, std::chrono::seconds(150));
    ASSERT_EQ(result.exitStatus, 0) << result.err << readFile(world.root / "nautilus.log");
    EXPECT_TRUE(eventually([&] { return recordedArguments(recorder).size() == 1; }));
    EXPECT_EQ(recordedArguments(recorder),
              std::vector<std::vector<std::string>>{{expectedOpenURL("fwtest", folder)}});
  }
#endif
}
