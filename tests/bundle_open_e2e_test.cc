// The opener behind the restart command.
#include <gtest/gtest.h>

#include "tests/support/test_support.h"

using namespace test_support;
using common::PlistValue;

namespace {

// A bundle whose main executable writes its argument vector to `marker`.
void makeBundle(const std::string& bundle, const std::string& executableName,
                const std::string& marker) {
  // The script writes its own path and its argument count, such as ".../MacOS/Runner 0", and needs
  // mode 0755 to be started at all.
  writeFile(bundle + "/Contents/MacOS/" + executableName,
            "#!/bin/sh\necho \"$0 $#\" > '" + marker + "'\n", 0755);
}

}  // namespace

TEST(BundleOpen, StartsTheMainExecutableNamedByTheBundle) {
  struct Case {
    const char* name;
    std::optional<std::string> executableKey;
    std::string executableName;
  } cases[] = {
      {"named in Info.plist", "Runner", "Runner"},
      {"no key: the bundle's name", std::nullopt, "Tool"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string bundle = dir / "Tool.app";
    // Without a key no Info.plist is written at all, so the name has to come from the folder:
    // Tool.app gives Tool.
    if (c.executableKey)
      writeInfoPlist(bundle, {{"CFBundleExecutable", PlistValue{*c.executableKey}}});
    makeBundle(bundle, c.executableName, dir / "marker");
    auto result =
        run(binDir() + "/bundle-open", {"bundle-open", "-n", bundle}, environmentWith({}));
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // The shell makes the file before it writes the line: wait for the line.
    EXPECT_TRUE(eventually(
        [&] { return exists(dir / "marker") && readFile(dir / "marker").ends_with('\n'); }));
    // The closing 0 shows that the executable was started without arguments: neither -n nor the
    // bundle's path is passed on to it.
    EXPECT_EQ(readFile(dir / "marker"), bundle + "/Contents/MacOS/" + c.executableName + " 0\n");
  }
}

TEST(BundleOpen, StartsTheNewInstanceAsANewLaunch) {
  TempDir dir;
  std::string bundle = dir / "Tool.app";
  // The environment is written under another name and then renamed in the same folder, so once
  // "env" exists it is complete and needs no check for a last line.
  writeFile(bundle + "/Contents/MacOS/Tool",
            "#!/bin/sh\nenv > '" + dir / "env.part" + "'\nmv '" + dir / "env.part" + "' '" +
                dir / "env" + "'\n",
            0755);
  auto result = run(binDir() + "/bundle-open", {"bundle-open", "-n", bundle},
                    environmentWith({"DESKTOP_STARTUP_ID=gnome-shell/Tool/1-2-h_TIME3",
                                     "XDG_ACTIVATION_TOKEN=token",
                                     "GIO_LAUNCHED_DESKTOP_FILE=/d/org.example.Tool.desktop",
                                     "GIO_LAUNCHED_DESKTOP_FILE_PID=42"}));
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  ASSERT_TRUE(eventually([&] { return exists(dir / "env"); }));
  // The added newline lets the first variable match a search that begins with "\n", like those
  // after it.
  std::string env = "\n" + readFile(dir / "env");
  // The startup ID and activation token belong to the launch that started the caller, and the PID
  // names a process that the new instance is not, so none of them may be inherited. The desktop
  // file's path still holds for the new instance and stays.
  EXPECT_EQ(env.find("\nDESKTOP_STARTUP_ID="), std::string::npos) << env;
  EXPECT_EQ(env.find("\nXDG_ACTIVATION_TOKEN="), std::string::npos) << env;
  EXPECT_EQ(env.find("\nGIO_LAUNCHED_DESKTOP_FILE_PID="), std::string::npos) << env;
  EXPECT_NE(env.find("\nGIO_LAUNCHED_DESKTOP_FILE=/d/org.example.Tool.desktop\n"),
            std::string::npos)
      << env;
}

TEST(BundleOpen, ReportsWhatItCannotOpen) {
  TempDir dir;
  // The folder alone makes it an existing bundle, so the last row gets past "no such bundle" and
  // fails at the executable.
  makeDirectories(dir / "Empty.app");
  struct Case {
    std::vector<std::string> argv;
    int status;
    std::string err;
  } cases[] = {
      {{"bundle-open", dir / "Empty.app"},
       2,
       "bundle-open: -n is missing before \"" + dir / "Empty.app" +
           "\"; usage: bundle-open -n BUNDLE\n"},
      {{"bundle-open", "-n", dir / "Missing.app"},
       1,
       "bundle-open: " + dir / "Missing.app" + ": no such bundle\n"},
      {{"bundle-open", "-n", dir / "Empty.app"},
       1,
       "bundle-open: " + dir / "Empty.app" + ": no executable at " + dir / "Empty.app" +
           "/Contents/MacOS/Empty\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    auto result = run(binDir() + "/bundle-open", c.argv, environmentWith({}));
    // Status 2 stands for a wrong command line, 1 for a bundle that could not be opened.
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_EQ(result.err, c.err);
  }
}
