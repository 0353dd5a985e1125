// The launcher as a user starts it: copied into a temporary client bundle,
// with a temporary factory whose Varnhold records what it received.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "tests/support/bundles.h"

using namespace test_support;

// Both vectors are compared whole, so order counts as well as content. The client's path in
// argv[0] gives way to Varnhold's, and the bundle option comes before the user's own arguments.
TEST(LauncherStart, VarnholdGetsTheExactVectors) {
  LauncherWorld world;
  // The inherited identifier appears twice, so dropping only the first would leave "second"
  // behind. Both must go, the client's own is added last, and the other entries keep their order.
  auto result = run(world.clientExecutable, {world.clientExecutable, "-x", "data.txt"},
                    world.environment({"TERM=xterm", "__CFBundleIdentifier=com.example.other",
                                       "LANG=C", "__CFBundleIdentifier=second"}));
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  auto runs = world.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].argv, (std::vector<std::string>{world.varnhold, "--bundle-path=" + world.client,
                                                    "-x", "data.txt"}));
  EXPECT_EQ(runs[0].env, (std::vector<std::string>{"HOME=" + world.home, "TERM=xterm", "LANG=C",
                                                   "__CFBundleIdentifier=com.example.client"}));
}

// The relative element zero makes sense only from the world's root, so the launcher is started
// with that as its working directory; the child must still be given the absolute bundle path. The
// empty identifier passed to the world leads to the fallback com.zephrane.app.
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

// With no arguments there is no argv[0] to derive the bundle from, and newer Linux kernels put a
// single empty string in its place. Either way the child must get the same bundle path as after a
// normal start.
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
  // Without a usable display the alert cannot be shown, which counts as an
  // answer other than "Locate...". Where a display is named, the person
  // expected a window: a line before the error line says why none came.
  // A libgtk-4.so.1 that is no library stops the dialog program's loader.
  TempDir broken;
  // The loader searches LD_LIBRARY_PATH before the system directories and stops at this empty
  // file, because it is too short to hold an ELF header. The launcher inherits the same variable
  // and must still get as far as its error line.
  writeFile(broken / "libgtk-4.so.1", "");
  std::string brokenLibrary = "LD_LIBRARY_PATH=" + broken.path();
  const std::string notShown = "the Zephrane Not Found alert could not be shown: ";
  struct Case {
    const char* name;
    std::vector<std::string> environment;
    std::string before;  // what comes before the error line
  } cases[] = {
      {"no display at all", {}, ""},
      {"no display named, the dialog program cannot start", {brokenLibrary}, ""},
      {"X display that does not exist",
       {"DISPLAY=:7321"},
       notShown + "the dialog program could not open display :7321\n"},
      {"Wayland display that does not exist",
       {"WAYLAND_DISPLAY=brackwell-none"},
       notShown + "the dialog program could not open display brackwell-none\n"},
      {"a display named, the dialog program cannot start",
       {"DISPLAY=:7321", brokenLibrary},
       notShown + "brackwell-dialogs: error while loading shared libraries: " + broken.path() +
           "/libgtk-4.so.1: file too short\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LauncherWorld world(false);
    auto result =
        run(world.clientExecutable, {world.clientExecutable}, world.environment(c.environment));
    EXPECT_EQ(result.exitStatus, 1);
    // The whole of standard error is compared, so an empty `before` also demands silence: with the
    // broken library but no display named, the loader's message must not show up.
    EXPECT_EQ(result.err, c.before + "Error: Could not locate Zephrane factory app\n");
    EXPECT_EQ(result.out, "");
  }
}

// Looks at the running launcher through /proc while --wait keeps its child alive. A display is
// named so that a missing one cannot be the reason for the toolkit's absence.
TEST(LauncherStart, NormalStartLoadsNoGuiToolkit) {
  LauncherWorld world;
  Process launcher(world.clientExecutable, {world.clientExecutable, "--wait"},
                   world.environment({"DISPLAY=:0"}));
  // A recorded run proves that the launcher has already started its child, so the maps read below
  // are not those of a process still starting up. It also makes the index into runs() valid.
  ASSERT_TRUE(eventually([&] { return world.runs().size() == 1; })) << launcher.errSoFar();
  pid_t child = world.runs()[0].pid;

  std::string maps = readFile("/proc/" + std::to_string(launcher.pid()) + "/maps");
  std::vector<std::string> descriptors;
  for (const auto& fd :
       std::filesystem::directory_iterator("/proc/" + std::to_string(launcher.pid()) + "/fd")) {
    descriptors.push_back(std::filesystem::read_symlink(fd.path()));
  }
  // Everything needed has been copied by now, and the /proc entries vanish once the launcher ends,
  // so the child is killed only after the reads.
  kill(child, SIGKILL);

  // Guards the checks below: if the maps came back empty, every search for a toolkit library would
  // find nothing and pass.
  EXPECT_NE(maps.find("libc.so"), std::string::npos) << "maps were read";
  for (const char* library : {"libgtk-4", "libgdk", "libcairo", "libpango"}) {
    EXPECT_EQ(maps.find(library), std::string::npos) << library << " is mapped";
  }
  for (const auto& target : descriptors) {
    EXPECT_EQ(target.find("brackwell-dialogs"), std::string::npos)
        << "the dialog program was prepared: " << target;
  }
}

TEST(LauncherStart, VarnholdThatCannotRunGivesThePosixSpawnLine) {
  struct Case {
    const char* name;
    // The ELF case gives its length, 12, as one byte for \x7f and 11 for "ELF garbage". Its
    // literal is split because E is a hex digit and would otherwise be read as part of the escape.
    std::string contents;
    std::string error;
  } cases[] = {
      {"missing interpreter", "#!/nonexistent/interpreter\n", "No such file or directory"},
      {"wrong format",
       std::string("\x7f"
                   "ELF garbage",
                   12),
       "Exec format error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LauncherWorld world;
    // The file stays executable so that the start fails on its contents and not with a permission
    // error. A script whose interpreter is missing reports "No such file or directory" although
    // the script itself exists.
    writeFile(world.varnhold, c.contents, 0755);
    auto result = run(world.clientExecutable, {world.clientExecutable}, world.environment());
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "posix_spawn failed: " + c.error + "\n");
  }
}
