// GNOME Shell 43 headless: a click on the relayed notification's banner, made
// with a virtual pointer in the shell as a person's mouse would, brings the
// registered sample client's window forward, with one launcher and one
// runtime (the sample runtime keeps the contract: its app_id is the bundle
// identifier, so the shell ties its window to the client's entry).
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <thread>

#include "tests/support/gnome_shell.h"

using namespace test_support;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

constexpr auto kPatience = 20s;
constexpr const char* kEntry = "com.example.sample.desktop";
const std::string kFocusedApp =
    "imports.gi.Shell.WindowTracker.get_default().focus_app?.get_id() ?? 'none'";

// A press and release at (x, y) through a virtual pointer device of the shell.
std::string clickScript(int x, int y) {
  return "(() => { const { Clutter, GLib } = imports.gi;"
         " if (!global._testPointer) global._testPointer = Clutter.get_default_backend()"
         ".get_default_seat().create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);"
         " const t = GLib.get_monotonic_time();"
         " global._testPointer.notify_absolute_motion(t, " +
         std::to_string(x) + ", " + std::to_string(y) +
         ");"
         " global._testPointer.notify_button(t + 1000, Clutter.BUTTON_PRIMARY,"
         " Clutter.ButtonState.PRESSED);"
         " global._testPointer.notify_button(t + 2000, Clutter.BUTTON_PRIMARY,"
         " Clutter.ButtonState.RELEASED);"
         " return 'clicked'; })()";
}

}  // namespace

TEST(GnomeShellClick, TheBannerClickedFocusesTheRunningClientsWindow) {
  if (auto why = GnomeShell::unavailable()) GTEST_SKIP() << *why;
  TempDir root;
  std::string client = fs::canonical(root.path()).string() + "/Sample.app";
  std::string launcher = client + "/Contents/MacOS/Sample";
  std::string samples = binDir() + "/../samples";
  std::string runtime;
  fs::copy(samples + "/Sample.app", client, fs::copy_options::recursive);
  GnomeShell shell([&](const std::vector<std::string>& env) {
    runtime = installSampleFactory(samples, client, env);
  });
  auto focused = [&] { return shell.eval(kFocusedApp).value_or(""); };
  const std::string entry = std::string("\"") + kEntry + "\"";

  ASSERT_TRUE(shell.activate(kEntry));
  ASSERT_TRUE(eventually([&] { return focused() == entry; }, kPatience))
      << "the shell does not tie the runtime's window to the entry: " << focused();
  // Out of the way: minimized, nothing of the client has the focus.
  (void)shell.eval("global.display.focus_window.minimize(); ''");
  ASSERT_TRUE(eventually([&] { return focused() != entry; }, kPatience));

  RunResult posted = run("/usr/bin/gdbus",
                         {"gdbus", "emit", "--session", "--object-path", "/", "--signal",
                          "com.zephrane.postNotification", R"('{"title":"Click me","body":"B"}')"},
                         shell.environment());
  ASSERT_EQ(posted.exitStatus, 0) << posted.err;
  auto banner = [&] {
    return shell.eval("Main.messageTray._banner?.notification?.title ?? 'none'").value_or("");
  };
  ASSERT_TRUE(eventually([&] { return banner() == "\"Click me\""; }, kPatience)) << banner();
  // The banner lies at x 390-889, y 36-112 on a 1280x800 monitor. A click
  // that comes while it still slides in is lost: click until it is taken.
  ASSERT_TRUE(eventually(
      [&] {
        (void)shell.eval(clickScript(560, 74));
        return eventually([&] { return banner() == "\"none\""; }, 2s);
      },
      kPatience));
  ASSERT_TRUE(eventually([&] { return focused() == entry; }, kPatience)) << focused();
  EXPECT_EQ(shell.eval("global.display.focus_window?.minimized ? 'minimized' : 'shown'"),
            std::optional<std::string>("\"shown\""));
  // One launcher and one runtime: the shell launched nothing again.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(processesOf(launcher).size(), 1u);
  EXPECT_EQ(processesOf(runtime).size(), 1u);
  EXPECT_EQ(shell.windows().size(), 1u);
  // The launcher passes SIGTERM on to its runtime.
  for (pid_t pid : processesOf(launcher)) (void)kill(pid, SIGTERM);
  EXPECT_TRUE(eventually([&] { return processesOf(launcher).empty(); }, kPatience));
}
