// GNOME Shell 43 headless, on a private session bus: a click on the relayed
// notification's banner, made with a virtual pointer in the shell as a
// person's mouse would, brings the running client's window forward, with
// one launcher and one runtime.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include "tests/support/bundles.h"
#include "tests/support/session_bus.h"

using namespace test_support;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr auto kPatience = 30s;
const std::string kIdentifier = "com.example.my-client";

// Puts the shell in unsafe mode, so that org.gnome.Shell.Eval answers the test.
constexpr char kUnsafeModeExtension[] = R"(
class Extension {
    enable() { global.context.unsafe_mode = true; }
    disable() { global.context.unsafe_mode = false; }
}
function init() { return new Extension(); }
)";

// A press and release at (X, Y) through a virtual pointer device of the shell.
std::string clickScript(int x, int y) {
  return "(() => { const { Clutter, GLib } = imports.gi;"
         " const seat = Clutter.get_default_backend().get_default_seat();"
         " if (!global._testPointer) global._testPointer ="
         " seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);"
         " const dev = global._testPointer; const t = GLib.get_monotonic_time();"
         " dev.notify_absolute_motion(t, " +
         std::to_string(x) + ", " + std::to_string(y) +
         ");"
         " dev.notify_button(t + 1000, Clutter.BUTTON_PRIMARY, Clutter.ButtonState.PRESSED);"
         " dev.notify_button(t + 2000, Clutter.BUTTON_PRIMARY, Clutter.ButtonState.RELEASED);"
         " return 'clicked'; })()";
}

/// GNOME Shell 43, headless with one 1280x800 virtual monitor, in a home of
/// its own whose data folder holds `applications` (so that the entries
/// written there before it starts are its applications).
class GnomeShell {
 public:
  static bool installed() { return access("/usr/bin/gnome-shell", X_OK) == 0; }

  explicit GnomeShell(const std::string& home)
      : home_(home), bus_("/usr/share/dbus-1/services", environment()) {
    std::string extension = home_ + "/.local/share/gnome-shell/extensions/unsafe-mode@brackwell";
    writeFile(extension + "/extension.js", kUnsafeModeExtension);
    writeFile(extension + "/metadata.json",
              R"({"uuid": "unsafe-mode@brackwell", "name": "Unsafe mode for tests",)"
              R"( "description": "Tests only.", "shell-version": ["43"]})");
    writeFile(home_ + "/.config/glib-2.0/settings/keyfile",
              "[org/gnome/shell]\nenabled-extensions=['unsafe-mode@brackwell']\n"
              "disable-user-extensions=false\nwelcome-dialog-last-shown-version='99'\n\n"
              "[org/gnome/desktop/interface]\nenable-animations=false\n");
    std::vector<std::string> env = environment();
    env.push_back(bus_.environmentEntry());
    // Where logind's seats folder exists the shell asks the system bus for
    // it and cannot start without one: an empty bus of its own stands in.
    env.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + systemBus_.address());
    shell_ =
        std::make_unique<Process>("/usr/bin/gnome-shell",
                                  std::vector<std::string>{"gnome-shell", "--headless", "--wayland",
                                                           "--virtual-monitor", "1280x800"},
                                  env);
    if (!eventually(
            [&] { return eval("Main.layoutManager._startingUp ? 'no' : 'yes'") == "\"yes\""; },
            kPatience)) {
      throw std::runtime_error("GNOME Shell did not start: " + shell_->errSoFar());
    }
    std::this_thread::sleep_for(300ms);
    eval("Main.overview.hide(); Main.messageTray.getSources().forEach(s => s.destroy()); ''");
  }
  ~GnomeShell() {
    shell_->signal(SIGTERM);
    shell_->wait();
  }

  const PrivateSessionBus& bus() const { return bus_; }
  /// The environment of a program of this desktop.
  std::vector<std::string> environment() const {
    return {"HOME=" + home_,
            "XDG_RUNTIME_DIR=" + runtime(),
            "XDG_CONFIG_HOME=" + home_ + "/.config",
            "XDG_DATA_HOME=" + home_ + "/.local/share",
            "XDG_CACHE_HOME=" + home_ + "/.cache",
            "XDG_CURRENT_DESKTOP=GNOME",
            "XDG_SESSION_TYPE=wayland",
            "GSETTINGS_BACKEND=keyfile",
            "WAYLAND_DISPLAY=wayland-0",
            "GDK_BACKEND=wayland",
            "PATH=/usr/bin:/bin"};
  }
  /// What `script` gives in the shell, as JSON text; "" when it failed.
  std::string eval(const std::string& script) const {
    RunResult r = run("/usr/bin/gdbus",
                      {"gdbus", "call", "--session", "--dest", "org.gnome.Shell", "--object-path",
                       "/org/gnome/Shell", "--method", "org.gnome.Shell.Eval", script},
                      environmentWith({bus_.environmentEntry()}));
    // (true, 'result')
    if (r.exitStatus != 0 || !r.out.starts_with("(true, '")) return "";
    std::string value = r.out.substr(8);
    return value.substr(0, value.rfind("')"));
  }
  std::string errSoFar() const { return shell_->errSoFar(); }

 private:
  std::string runtime() const {
    std::string dir = home_ + "/run";
    makeDirectories(dir);
    chmod(dir.c_str(), 0700);
    return dir;
  }

  std::string home_;
  PrivateSessionBus bus_;
  PrivateSessionBus systemBus_;
  std::unique_ptr<Process> shell_;
};

std::vector<json> records(const std::string& path, const std::string& kind) {
  std::vector<json> found;
  std::istringstream lines(readFile(path));
  for (std::string line; std::getline(lines, line);) {
    json event = json::parse(line);
    if (event["event"] == kind) found.push_back(event);
  }
  return found;
}

}  // namespace

TEST(GnomeShellClick, TheBannerClickedFocusesTheRunningClientsWindow) {
  if (!GnomeShell::installed()) {
    GTEST_SKIP() << "gnome-shell is not installed (scripts/setup --tests installs it)";
  }
  LauncherWorld world(true, kIdentifier);
  writeInfoPlist(world.client,
                 {{"CFBundleExecutable", common::PlistValue{std::string("Example")}},
                  {"CFBundleDisplayName", common::PlistValue{std::string("Example Client")}},
                  {"CFBundleIdentifier", common::PlistValue{kIdentifier}}});
  copyExecutable(fixturePath("window_runtime"), world.varnhold);
  std::string record = world.varnhold + ".record";
  // The desktop knows the client before it starts, as after a log-in.
  RunResult registered = run(binDir() + "/bundle-register", {"bundle-register", world.client},
                             world.environment({"XDG_DATA_HOME=" + world.home + "/.local/share",
                                                "XDG_CONFIG_HOME=" + world.home + "/.config"}));
  ASSERT_EQ(registered.exitStatus, 0) << registered.err;

  GnomeShell shell(world.home);
  std::vector<std::string> env = shell.environment();
  env.push_back(shell.bus().environmentEntry());
  Process launcher(world.clientExecutable, {world.clientExecutable}, env);
  ASSERT_TRUE(eventually([&] { return records(record, "window").size() == 1; }, kPatience))
      << launcher.errSoFar();
  const std::string client = "\"" + kIdentifier + ".desktop\"";
  const std::string focusedApp = "Shell.WindowTracker.get_default().focus_app?.get_id() ?? 'none'";
  ASSERT_TRUE(
      eventually([&] { return shell.eval("imports.gi." + focusedApp) == client; }, kPatience))
      << "the shell does not tie the window to the client's entry: "
      << shell.eval("imports.gi." + focusedApp);
  // Out of the way: minimized, nothing of the client has the focus.
  shell.eval("global.display.focus_window.minimize(); ''");
  ASSERT_TRUE(
      eventually([&] { return shell.eval("imports.gi." + focusedApp) != client; }, kPatience));

  ASSERT_EQ(postNotification(shell.bus(), {"'{\"title\":\"Click me\",\"body\":\"B\"}'"}).exitStatus,
            0);
  ASSERT_TRUE(eventually(
      [&] {
        return shell.eval("Main.messageTray._banner?.notification?.title ?? ''") == "\"Click me\"";
      },
      kPatience))
      << launcher.errSoFar();
  // The banner lies at x 390-889, y 36-112 on a 1280x800 monitor.
  // A click that comes while the banner still slides in is lost: click until it is taken.
  ASSERT_TRUE(eventually(
      [&] {
        shell.eval(clickScript(560, 74));
        return eventually(
            [&] { return shell.eval("Main.messageTray._banner ? 'shown' : 'gone'") == "\"gone\""; },
            2s);
      },
      kPatience));
  ASSERT_TRUE(
      eventually([&] { return shell.eval("imports.gi." + focusedApp) == client; }, kPatience))
      << shell.eval("imports.gi." + focusedApp)
      << " banner: " << shell.eval("Main.messageTray._banner?.notification?.title ?? 'none'")
      << " windows: "
      << shell.eval(
             "global.get_window_actors().map(a => a.meta_window.get_title() + ':' + "
             "a.meta_window.minimized).join(',')")
      << " record: " << readFile(record)
      << " pointer: " << shell.eval("global.get_pointer().join(',')");
  EXPECT_EQ(shell.eval("global.display.focus_window?.minimized ? 'minimized' : 'shown'"),
            "\"shown\"");
  // One launcher and one runtime: the shell launched nothing again.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(records(record, "process").size(), 1u);
  EXPECT_EQ(launcher.hasEnded(), false);
  launcher.signal(SIGTERM);
  launcher.wait();
}
