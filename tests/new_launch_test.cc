/*
 * Runs newLaunchEnvironment over a table of environments and compares each result, order included,
 * with the entries that should be handed on.
 */
#include "opener/new_launch.h"

#include <gtest/gtest.h>

using opener::newLaunchEnvironment;

// Names must match exactly, up to the equals sign: GIO_LAUNCHED_DESKTOP_FILE_PID=42 goes while
// GIO_LAUNCHED_DESKTOP_FILE stays, and DESKTOP_STARTUP_ID without an equals sign is kept as no
// assignment.
TEST(NewLaunch, LeavesOutTheCallersLaunchAndKeepsEverythingElse) {
  struct Case {
    const char* name;
    std::vector<std::string> environment;
    std::vector<std::string> handedOn;
  } cases[] = {
      {"a shell's launch through the launcher",
       {"HOME=/h", "DESKTOP_STARTUP_ID=gnome-shell/Sample/1-2-h_TIME3",
        "GIO_LAUNCHED_DESKTOP_FILE=/d/com.example.sample.desktop",
        "GIO_LAUNCHED_DESKTOP_FILE_PID=42", "__CFBundleIdentifier=com.example.sample"},
       {"HOME=/h", "GIO_LAUNCHED_DESKTOP_FILE=/d/com.example.sample.desktop",
        "__CFBundleIdentifier=com.example.sample"}},
      {"an activation token", {"XDG_ACTIVATION_TOKEN=t", "A=1"}, {"A=1"}},
      {"empty values go too", {"DESKTOP_STARTUP_ID=", "XDG_ACTIVATION_TOKEN="}, {}},
      {"other names and spellings stay",
       {"DESKTOP_STARTUP_IDX=1", "desktop_startup_id=2", "DESKTOP_STARTUP_ID",
        "X=DESKTOP_STARTUP_ID=3"},
       {"DESKTOP_STARTUP_IDX=1", "desktop_startup_id=2", "DESKTOP_STARTUP_ID",
        "X=DESKTOP_STARTUP_ID=3"}},
      {"twice, both go", {"DESKTOP_STARTUP_ID=a", "B=2", "DESKTOP_STARTUP_ID=b"}, {"B=2"}},
      {"empty", {}, {}},
  };
  // A failed EXPECT_EQ does not stop the loop, so the trace is what tells which case a failure
  // belongs to.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(newLaunchEnvironment(c.environment), c.handedOn);
  }
}
