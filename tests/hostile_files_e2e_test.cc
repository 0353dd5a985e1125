// Hostile files in every place where the programs read one, run against the
// real programs: each gives the fallback or the line that a missing or
// malformed file gives, in bounded time (the run's timeout only guards
// against a hang), and never a crash.
#include <gtest/gtest.h>
#include <signal.h>

#include "tests/support/bundles.h"
#include "tests/support/extension_world.h"
#include "tests/support/hostile_files.h"

using namespace test_support;
using common::PlistValue;

namespace {

const std::string kErrorLine = "Error: Could not locate Zephrane factory app\n";

PlistValue text(const std::string& s) { return PlistValue{s}; }

// The launcher started as a user starts it.
RunResult runLauncher(const LauncherWorld& world) {
  return run(world.clientExecutable, {world.clientExecutable}, world.environment());
}

}  // namespace

TEST(HostileFiles, AScannedApplicationDoesNotHideTheFactoryAfterIt) {
  for (const auto& c : hostileCases()) {
    SCOPED_TRACE(c.name);
    LauncherWorld world(false);
    // Not at ~/Applications/Zephrane.app, where the launcher looks first:
    // the scan finds it, and reads the bundle sorted before it first.
    std::string varnhold = writeRecordingFactory(world.home + "/Applications/Factory.app");
    std::string other = world.home + "/Applications/Aardvark.app";
    placeHostileFile(c.kind, other + "/Contents/Info.plist",
                     {{"CFBundleIdentifier", text("com.example.aardvark")}});
    auto result = runLauncher(world);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.termSignal, 0);
    EXPECT_EQ(result.err, "");
    auto runs = readVarnholdRuns(varnhold);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].argv, (std::vector<std::string>{varnhold, "--bundle-path=" + world.client}));
  }
}

TEST(HostileFiles, TheFactorysOwnInfoPlistCountsAsNoFactory) {
  for (const auto& c : hostileCases()) {
    SCOPED_TRACE(c.name);
    LauncherWorld world;
    // The oversize one names the factory: its size alone rules it out.
    placeHostileFile(c.kind, world.factory + "/Contents/Info.plist",
                     {{"CFBundleIdentifier", text("com.dulmex.Zephrane")}});
    auto result = runLauncher(world);  // no display: the alert counts as dismissed
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.termSignal, 0);
    EXPECT_EQ(result.err, kErrorLine);
    EXPECT_TRUE(world.runs().empty());
  }
}

TEST(HostileFiles, TheClientsOwnInfoPlistGivesTheFallbackIdentity) {
  for (const auto& c : hostileCases()) {
    SCOPED_TRACE(c.name);
    LauncherWorld world;
    placeHostileFile(c.kind, world.client + "/Contents/Info.plist",
                     {{"CFBundleIdentifier", text("com.example.client")}});
    auto result = runLauncher(world);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    auto runs = world.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].argv,
              (std::vector<std::string>{world.varnhold, "--bundle-path=" + world.client}));
    EXPECT_EQ(runs[0].env.back(), "__CFBundleIdentifier=com.zephrane.app");
  }
}

TEST(HostileFiles, TheExtensionsInfoPlistGivesTheDefaultConfiguration) {
  for (const auto& c : hostileCases()) {
    SCOPED_TRACE(c.name);
    ExtensionWorld world(extensionInfo("Zed", {"fwtest"}));
    placeHostileFile(c.kind, world.appex + "/Contents/Info.plist",
                     extensionInfo("Zed", {"fwtest"}));
    auto result = world.run({"open", "--target", "/x"});
    EXPECT_EQ(result.exitStatus, 1) << result.err;  // nothing could be opened
    auto lines = linesOf(result.err);
    ASSERT_EQ(lines.size(), 5u) << result.err;
    EXPECT_EQ(lines[0],
              "FinderSyncExtension config loaded - App: Terminal, Scheme: none, BundleID: "
              "unknown, Icon: terminal");
    EXPECT_EQ(lines[1], "FinderSyncExtension initialized for Terminal");
    EXPECT_EQ(lines[3], "FinderSyncExtension: Opening path /x");
    EXPECT_EQ(lines[4],
              "FinderSyncExtension: ERROR - No URL scheme configured. URL scheme is required for "
              "Finder plugin to work.");
  }
}

TEST(HostileFiles, TheOpenerFallsBackToTheBundlesName) {
  for (const auto& c : hostileCases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string bundle = dir / "Tool.app";
    placeHostileFile(c.kind, bundle + "/Contents/Info.plist",
                     {{"CFBundleExecutable", text("Runner")}});
    writeFile(bundle + "/Contents/MacOS/Tool",
              "#!/bin/sh\necho \"$0\" > '" + dir / "marker" + "'\n", 0755);
    auto result =
        run(binDir() + "/bundle-open", {"bundle-open", "-n", bundle}, environmentWith({}));
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    ASSERT_TRUE(eventually([&] { return exists(dir / "marker"); }));
    EXPECT_TRUE(
        eventually([&] { return readFile(dir / "marker") == bundle + "/Contents/MacOS/Tool\n"; }));
  }
}

TEST(HostileFiles, ARestartFromADotPathReopensTheSameBundle) {
  // Started as ./Example from Contents/MacOS, the launcher still knows its
  // bundle: the child is told the bundle itself and the restart reopens it.
  for (std::string element0 : {"./Example", "../MacOS/Example", "../../Contents/MacOS/Example"}) {
    SCOPED_TRACE(element0);
    LauncherWorld world(true, "com.example.client", fixturePath("launcher_recording_opener"));
    std::string events = world.root / "events";
    Process launcher(world.clientExecutable, {element0, "--wait"},
                     world.environment({"RECORDER_EVENTS=" + events}),
                     world.client + "/Contents/MacOS");
    ASSERT_TRUE(eventually([&] { return world.runs().size() == 1; })) << launcher.errSoFar();
    launcher.signal(SIGUSR1);
    auto result = launcher.wait();
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    auto runs = world.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].argv, (std::vector<std::string>{world.varnhold,
                                                      "--bundle-path=" + world.client, "--wait"}));
    EXPECT_EQ(runs[0].env.back(), "__CFBundleIdentifier=com.example.client");
    EXPECT_EQ(readFile(events), "open -n " + world.client + "\nopen done\n");
  }
}
