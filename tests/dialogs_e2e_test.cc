// The launcher without a factory, on a virtual X display: the real GTK
// dialogs, answered with the mouse and keyboard as a person would.
#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>

#include "common/property_list.h"
#include "tests/support/bundles.h"
#include "tests/support/hostile_files.h"
#include "tests/support/registry_world.h"
#include "tests/support/virtual_display.h"

using namespace test_support;

namespace {

// Tests compare this with the launcher's entire error output, so one extra line, such as a toolkit
// warning, fails them.
const std::string kErrorLine = "Error: Could not locate Zephrane factory app\n";

// A launcher without a registered factory, started on `display`, with its
// defaults under the world's own config folder.
struct DialogRun {
  // Members are initialised in the order they are declared, and the launcher's initialiser uses
  // world and config, so it must stay last. It is then also the first to be destroyed, before the
  // world it runs in.
  LauncherWorld world{false};
  std::string config = world.root / "config";
  // XDG_CONFIG_HOME points at config, so a file here means that the launcher stored something.
  std::string defaults = config + "/com.example.client.plist";
  Process launcher;

  explicit DialogRun(const VirtualDisplay& display)
      : launcher(world.clientExecutable, {world.clientExecutable},
                 world.environment({"DISPLAY=" + display.name(), "XDG_CONFIG_HOME=" + config})) {}
};

// The buttons of the GTK alert share its bottom edge in the order they were added.
constexpr double kFirstOfTwo = 0.25, kSecondOfTwo = 0.75, kOnlyButton = 0.5;

}  // namespace

// GoogleTest builds a new fixture object for each test, so each test has a display to itself and
// finds no windows of another test on it.
class DialogsOnDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    // The display member is already constructed when this runs. Skipping here keeps the test body
    // from running, and comes first so that missing tools are not reported as a display that
    // failed to start.
    if (!VirtualDisplay::toolsInstalled()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    ASSERT_TRUE(display.running());
  }
  VirtualDisplay display;
};

TEST_F(DialogsOnDisplay, QuitEndsWithTheErrorLine) {
  DialogRun run(display);
  // An empty result means the window did not appear; the launcher's error output so far then
  // explains the failure.
  std::string alert = display.waitForWindow("Zephrane Not Found");
  ASSERT_FALSE(alert.empty()) << run.launcher.errSoFar();

  display.clickButtonRow(alert, kSecondOfTwo);

  auto result = run.launcher.wait();
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, kErrorLine);
  EXPECT_EQ(result.out, "");
  // Quitting locates nothing, so nothing may be remembered for the next launch.
  EXPECT_FALSE(exists(run.defaults));
}

TEST_F(DialogsOnDisplay, DialogEndsWithTheLauncher) {
  // Until the restart handler is installed, SIGUSR1 ends the launcher; the
  // alert must not stay behind without anyone to answer to.
  DialogRun run(display);
  ASSERT_FALSE(display.waitForWindow("Zephrane Not Found").empty()) << run.launcher.errSoFar();

  run.launcher.signal(SIGUSR1);

  // Ending by the signal itself, not with an exit status, shows that the launcher had no chance to
  // close the alert on its way out.
  EXPECT_EQ(run.launcher.wait().termSignal, SIGUSR1);
  // The alert belongs to another process and may go a moment later, hence the polling. The search
  // prints the ids of matching visible windows, so empty output means it is gone.
  EXPECT_TRUE(eventually([&] {
    return display.xdotool({"search", "--onlyvisible", "--name", "^Zephrane Not Found$"})
        .out.empty();
  }));
}

TEST_F(DialogsOnDisplay, LocatedFactoryIsRememberedAndLaunched) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {{"valid factory", true}, {"folder that is no factory", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new world for each case, so the path stored by the first cannot satisfy the second.
    DialogRun run(display);
    std::string factory = run.world.root / "Elsewhere/Zephrane.app";
    std::string varnhold = factory + "/Contents/Resources/Varnhold";
    if (c.valid) {
      copyExecutable(fixturePath("varnhold_recorder"), varnhold);
    } else {
      // The name ends in ".app" and it is a directory, so the panel lets it be chosen; it is the
      // launcher that has to notice that Varnhold is missing inside.
      makeDirectories(factory + "/Contents");
    }

    std::string alert = display.waitForWindow("Zephrane Not Found");
    ASSERT_FALSE(alert.empty()) << run.launcher.errSoFar();
    std::string panel = display.clickButtonRowUntil(alert, kFirstOfTwo, "Locate Zephrane");
    ASSERT_FALSE(panel.empty()) << run.launcher.errSoFar();
    // Ctrl+L opens the location entry of the GTK file chooser, so the path can be typed instead of
    // browsed to.
    display.typeInto(panel, {"ctrl+l"}, factory, {"Return"});
    if (!c.valid) {
      std::string invalid = display.waitForWindow("Invalid Selection");
      ASSERT_FALSE(invalid.empty()) << run.launcher.errSoFar();
      display.clickButtonRow(invalid, kOnlyButton);
    }

    auto result = run.launcher.wait();
    if (c.valid) {
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_EQ(result.err, "");
      auto runs = readVarnholdRuns(varnhold);
      // The located factory is used by this same launch; no second start is needed.
      ASSERT_EQ(runs.size(), 1u);
      EXPECT_EQ(runs[0].argv,
                (std::vector<std::string>{varnhold, "--bundle-path=" + run.world.client}));
      auto stored = common::readPropertyListFile(run.defaults);
      ASSERT_TRUE(stored && stored->asDict());
      const common::PlistValue* path =
          common::plistLookup(*stored->asDict(), "FactoryLocator.cachedFactoryPath");
      ASSERT_TRUE(path && path->asString());
      // What is stored is the bundle's own path, not that of the Varnhold inside it.
      EXPECT_EQ(*path->asString(), factory);
    } else {
      EXPECT_EQ(result.exitStatus, 1);
      EXPECT_EQ(result.err, kErrorLine);
      // A rejected choice must not be remembered, or later launches would start from a bad path.
      EXPECT_FALSE(exists(run.defaults));
    }
  }
}

TEST_F(DialogsOnDisplay, AFactoryRegisteredElsewhereIsFoundUntilItIsUnregistered) {
  // The factory lies in neither application folder: only its registration
  // with bundle-register makes it known.
  RegistryWorld registry;
  // Only the client comes from this world; both launches below run in the registry's environment.
  LauncherWorld world{false};
  std::string factory = registry.root / "Elsewhere/Zephrane.app";
  std::string varnhold = factory + "/Contents/Resources/Varnhold";
  writeInfoPlist(factory,
                 {{"CFBundleIdentifier", common::PlistValue{std::string("com.dulmex.Zephrane")}},
                  {"CFBundleExecutable", common::PlistValue{std::string("Zephrane")}}});
  copyExecutable(fixturePath("varnhold_recorder"), varnhold);
  // The factory's own main executable, which its desktop entry runs.
  writeFile(factory + "/Contents/MacOS/Zephrane", "#!/bin/sh\n", 0755);
  auto environment = registry.environment({"DISPLAY=" + display.name()});

  RunResult registered = registry.bundleRegister({factory});
  ASSERT_EQ(registered.exitStatus, 0) << registered.err;
  Process found(world.clientExecutable, {world.clientExecutable}, environment);
  // Nobody answers a dialog here, so ending with status 0 shows that the registration alone was
  // enough.
  auto result = found.wait();
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  ASSERT_EQ(readVarnholdRuns(varnhold).size(), 1u);

  RunResult removed = registry.bundleRegister({"-u", factory});
  ASSERT_EQ(removed.exitStatus, 0) << removed.err;
  // Same client and same environment as before, so the alert also shows that the first launch left
  // nothing behind that still leads to the factory.
  Process notFound(world.clientExecutable, {world.clientExecutable}, environment);
  std::string alert = display.waitForWindow("Zephrane Not Found");
  ASSERT_FALSE(alert.empty()) << notFound.errSoFar();
  display.clickButtonRow(alert, kSecondOfTwo);
  result = notFound.wait();
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, kErrorLine);
  // Still the one run from before the removal: the second launch started nothing.
  EXPECT_EQ(readVarnholdRuns(varnhold).size(), 1u);
}

// One test per kind of hostile defaults file, each on a display of its own,
// so that the kinds run side by side.
class HostileDefaultsOnDisplay : public DialogsOnDisplay,
                                 public ::testing::WithParamInterface<HostileCase> {};

// Whatever lies where the defaults belong, the person can still locate the factory and the launch
// succeeds; the file costs one line of error output.
TEST_P(HostileDefaultsOnDisplay, NeverHoldsUpTheLaunch) {
  const HostileCase& c = GetParam();
  DialogRun run(display);
  placeHostileFile(c.kind, run.defaults);
  std::string factory = run.world.root / "Elsewhere/Zephrane.app";
  std::string varnhold = factory + "/Contents/Resources/Varnhold";
  copyExecutable(fixturePath("varnhold_recorder"), varnhold);

  std::string alert = display.waitForWindow("Zephrane Not Found");
  ASSERT_FALSE(alert.empty()) << run.launcher.errSoFar();
  std::string panel = display.clickButtonRowUntil(alert, kFirstOfTwo, "Locate Zephrane");
  ASSERT_FALSE(panel.empty()) << run.launcher.errSoFar();
  display.typeInto(panel, {"ctrl+l"}, factory, {"Return"});

  auto result = run.launcher.wait();
  EXPECT_EQ(result.exitStatus, 0);
  // The two deep kinds can be read but not accepted as a dictionary, so they are set aside under a
  // ".malformed" name. The other kinds already fail at reading, and the line gives the reason
  // instead.
  bool deep = c.kind == HostileKind::deepXML || c.kind == HostileKind::deepBinary;
  std::string reason = c.kind == HostileKind::directory  ? "Is a directory"
                       : c.kind == HostileKind::oversize ? "File too large"
                                                         : "Not a regular file";
  EXPECT_EQ(result.err,
            deep ? "User defaults: " + run.defaults +
                       " is not a property-list dictionary; kept it as " + run.defaults +
                       ".malformed\n"
                 : "User defaults: could not read " + run.defaults + ": " + reason + "\n");
  auto runs = readVarnholdRuns(varnhold);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].argv,
            (std::vector<std::string>{varnhold, "--bundle-path=" + run.world.client}));
}

// GoogleTest accepts only letters, digits and underscores in these names and requires them to be
// unique, so two kinds may not differ in punctuation or spaces alone.
INSTANTIATE_TEST_SUITE_P(EveryKind, HostileDefaultsOnDisplay, ::testing::ValuesIn(hostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                           std::string name;
                           for (char ch : std::string(info.param.name)) {
                             // The cast is needed because std::isalnum is undefined for negative
                             // values, which a plain char can hold.
                             if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                           }
                           return name;
                         });
