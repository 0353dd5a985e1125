// The launcher as a user starts it: copied into a temporary client bundle,
// with a temporary factory whose Varnhold records what it received.
#include <gtest/gtest.h>

#include "tests/support/bundles.h"

using namespace test_support;

TEST(LauncherStart, VarnholdGetsTheExactVectors) {
  LauncherWorld world;
  auto result = run(world.clientExecutable, {world.clientExecutable, "-x", "data.txt"},
                    world.environment({"TERM=xterm", "__CFBundleIdentifier=com.example.other",
                                       "LANG=C", "__CFBundleIdentifier=second"}));
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  auto runs = world.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].argv, (std::vector<std::string>{world.varnhold,
                                                    "--bundle-path=" + world.client, "-x",
                                                    "data.txt"}));
  EXPECT_EQ(runs[0].env, (std::vector<std::string>{"HOME=" + world.home, "TERM=xterm", "LANG=C",
                                                   "__CFBundleIdentifier=com.example.client"}));
}

TEST(LauncherStart, RelativeElementZeroAndFallbackIdentifier) {
  LauncherWorld world(true, "");
  Process launcher(world.clientExecutable, {"Example.app/Contents/MacOS/Example"},
                   world.environment(), world.root.path());
  auto result = launcher.wait();
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  auto runs = world.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].argv,
            (std::vector<std::string>{world.varnhold, "--bundle-path=" + world.client}));
  EXPECT_EQ(runs[0].env.back(), "__CFBundleIdentifier=com.zephrane.app");
}

TEST(LauncherStart, EmptyArgumentVectorUsesTheExecutablesOwnPath) {
  LauncherWorld world;
  auto result = run(world.clientExecutable, {}, world.environment());
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  auto runs = world.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].argv,
            (std::vector<std::string>{world.varnhold, "--bundle-path=" + world.client}));
}

TEST(LauncherStart, NoFactoryGivesTheErrorLineAndStatusOne) {
  LauncherWorld world(false);
  auto result = run(world.clientExecutable, {world.clientExecutable}, world.environment());
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "Error: Could not locate Zephrane factory app\n");
  EXPECT_EQ(result.out, "");
}

TEST(LauncherStart, VarnholdThatCannotRunGivesThePosixSpawnLine) {
  struct Case {
    const char* name;
    std::string contents;
    std::string error;
  } cases[] = {
      {"missing interpreter", "#!/nonexistent/interpreter\n", "No such file or directory"},
      {"wrong format", std::string("\x7f" "ELF garbage", 12), "Exec format error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LauncherWorld world;
    writeFile(world.varnhold, c.contents, 0755);
    auto result = run(world.clientExecutable, {world.clientExecutable}, world.environment());
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "posix_spawn failed: " + c.error + "\n");
  }
}
