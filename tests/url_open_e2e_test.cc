// A real URL open from end to end: a client bundle registered by
// bundle-register, opened through its URL scheme by `gio open` and by
// Fernwatch's open, starts the client's launcher, which hands the URL to
// Varnhold.
#include <gtest/gtest.h>

#include "tests/support/bundles.h"
#include "tests/support/extension_world.h"
#include "tests/support/registry_world.h"

using namespace test_support;
using common::PlistValue;

TEST(URLOpen, ARegisteredClientReceivesItsURLsThroughTheLauncher) {
  LauncherWorld launcher;
  RegistryWorld registry;
  const std::string scheme = "exopen";
  writeInfoPlist(
      launcher.client,
      clientInfo("com.example.client", {scheme},
                 {{"CFBundleDisplayName", PlistValue{std::string("Example")}}}, "Example"));
  std::string fernwatch =
      launcher.client + "/Contents/PlugIns/FinderSync.appex/Contents/MacOS/Fernwatch";
  copyExecutable(binDir() + "/Fernwatch", fernwatch);
  writeInfoPlist(launcher.client + "/Contents/PlugIns/FinderSync.appex",
                 extensionInfo("Example", {scheme}, "com.example.client.FinderSync"));

  RunResult registered = registry.bundleRegister({launcher.client});
  ASSERT_EQ(registered.exitStatus, 0) << registered.err;

  // Everything runs with the launcher world's home (where the factory is)
  // and the registry's XDG folders.
  std::vector<std::string> env = registry.environment({"HOME=" + launcher.home});
  env.erase(env.begin());

  std::string folder = launcher.root / "Projects/R&D notes 100%";
  makeDirectories(folder);
  const std::string gioURL = scheme + "://open?arg=%2Ftmp%2Fa%20b%26c";
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    std::string url;
  } cases[] = {
      {"gio open", {"/usr/bin/gio", "gio", "open", gioURL}, gioURL},
      {"Fernwatch open",
       {fernwatch, fernwatch, "open", "--target", folder},
       expectedOpenURL(scheme, folder)},
  };
  size_t runsBefore = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv(c.argv.begin() + 1, c.argv.end());
    RunResult opened = run(c.argv[0], argv, env);
    EXPECT_EQ(opened.exitStatus, 0) << opened.err;
    ASSERT_TRUE(eventually([&] { return launcher.runs().size() > runsBefore; })) << opened.err;
    auto runs = launcher.runs();
    ASSERT_EQ(runs.size(), runsBefore + 1);
    EXPECT_EQ(runs.back().argv,
              (std::vector<std::string>{launcher.varnhold,
                                        "--bundle-path=" + canonical(launcher.client), c.url}));
    runsBefore = runs.size();
  }
}
