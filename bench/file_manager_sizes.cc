// The right-click as the registered clients grow: the real file manager with
// the built module, under Xvfb, on a private session bus, with N registered
// clients (each a bundle with its own extension, registered with
// bundle-register). Events are sent through XTest; the menu counts as shown
// when its popup window maps (an override-redirect window on the root); the
// main loop's hold is the longest round trip of org.gtk.Actions.List, pinged
// back to back on the file manager's application object, that overlaps the
// event and the second after it.
//
// Rows, each over `runs` events (median, and the largest hold):
//   first right-click after idle  the extensions' processes ended first (as
//                                 after their idle time), then a right-click
//                                 on the folder's background
//   arrow key and menu key        the selection moves to another item and
//                                 its menu is opened by the keyboard
//   arrow key                     the selection moves, no menu
// and the extension processes running after them, with their memory.
#include "bench/file_manager_sizes.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "tests/support/extension_world.h"
#include "tests/support/registry_world.h"
#include "tests/support/session_bus.h"
#include "tests/support/virtual_display.h"

using namespace test_support;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string extensionName(int i) { return "com.example.c" + std::to_string(i) + ".FinderSync"; }

// Pings the application back to back (1 ms apart) until stopped, keeping
// each round trip's start and end.
class Pinger {
 public:
  Pinger(GDBusConnection* connection, std::pair<std::string, std::string> application)
      : connection_(connection), application_(std::move(application)), thread_([this] { run(); }) {}
  ~Pinger() {
    done_ = true;
    thread_.join();
  }
  /// The longest round trip that overlaps [from, from + span].
  double heldAround(Clock::time_point from, Clock::duration span) {
    std::lock_guard<std::mutex> lock(mutex_);
    double held = 0;
    for (const auto& [start, end] : trips_) {
      if (end >= from && start <= from + span) held = std::max(held, ms(end - start));
    }
    return held;
  }

 private:
  void run() {
    while (!done_) {
      auto start = Clock::now();
      GVariant* reply = g_dbus_connection_call_sync(
          connection_, application_.first.c_str(), application_.second.c_str(), "org.gtk.Actions",
          "List", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr,
          nullptr);
      auto end = Clock::now();
      if (reply) g_variant_unref(reply);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        trips_.emplace_back(start, end);
      }
      std::this_thread::sleep_for(milliseconds(1));
    }
  }
  GDBusConnection* connection_;
  std::pair<std::string, std::string> application_;
  std::atomic<bool> done_{false};
  std::mutex mutex_;
  std::vector<std::pair<Clock::time_point, Clock::time_point>> trips_;
  std::thread thread_;
};

// The X side: input through XTest, and the popups that map.
class XScreen {
 public:
  explicit XScreen(const std::string& name) : display_(XOpenDisplay(name.c_str())) {
    if (display_) XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  }
  ~XScreen() {
    if (display_) XCloseDisplay(display_);
  }
  bool open() const { return display_ != nullptr; }
  void drain() {
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
    }
  }
  void click(int x, int y, unsigned button) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    XFlush(display_);
  }
  void key(KeySym symbol) {
    KeyCode code = XKeysymToKeycode(display_, symbol);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XFlush(display_);
  }
  /// When a popup window mapped, within `timeout`; none otherwise.
  std::optional<Clock::time_point> popupMapped(milliseconds timeout) {
    auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == MapNotify && event.xmap.override_redirect) return Clock::now();
      }
      pollfd readable{ConnectionNumber(display_), POLLIN, 0};
      (void)poll(&readable, 1, 5);
    }
    return std::nullopt;
  }

 private:
  Display* display_;
};

struct Sample {
  std::vector<double> shown, held;
};

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void printRow(const std::string& manager, int clients, const char* event, const Sample& s) {
  std::string shown = "-";
  if (!s.shown.empty()) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f (%zu)", median(s.shown), s.shown.size());
    shown = text;
  }
  double most = s.held.empty() ? 0 : *std::max_element(s.held.begin(), s.held.end());
  std::printf("| %s | %d | %s | %s | %.1f / %.1f |\n", manager.c_str(), clients, event,
              shown.c_str(), median(s.held), most);
  std::fflush(stdout);
}

// Ends the running extension processes, by the ids their names give, and
// waits until none owns its name.
void endExtensions(GDBusConnection* connection, int clients) {
  std::vector<pid_t> ended;
  for (int i = 0; i < clients; ++i) {
    if (auto pid = test_support::busNameOwner(connection, extensionName(i))) {
      kill(*pid, SIGTERM);
      ended.push_back(*pid);
    }
  }
  for (pid_t pid : ended) {
    for (int tries = 0; tries < 200 && kill(pid, 0) == 0; ++tries) {
      std::this_thread::sleep_for(milliseconds(10));
    }
  }
}

// Kilobytes of a /proc/PID/smaps_rollup line.
long rollup(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  long total = 0;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) total += std::atol(line.c_str() + key.size());
  }
  return total;
}

}  // namespace

bool benchSizes(const SizesRun& run, int clients) {
  RegistryWorld world;
  std::string folder = world.home + "/Work";
  for (const char* item : {"a", "b", "c", "d"}) writeFile(folder + "/" + item, item);
  std::vector<std::string> bundles;
  for (int i = 0; i < clients; ++i) {
    std::string n = std::to_string(i);
    std::string bundle = world.root / ("clients/Client" + n + ".app");
    writeRecordingBundle(bundle, clientInfo("com.example.c" + n, {"fwbench" + n}));
    std::string appex = bundle + "/Contents/PlugIns/FinderSync.appex";
    makeDirectories(appex + "/Contents/MacOS");
    // The extension runs from its own bundle, through a link to the built one.
    std::filesystem::create_symlink(binDir() + "/Fernwatch", appex + "/Contents/MacOS/Fernwatch");
    writeInfoPlist(appex, extensionInfo("Client " + n, {"fwbench" + n}, extensionName(i)));
    bundles.push_back(bundle);
  }
  RunResult registered = world.bundleRegister(bundles);
  if (registered.exitStatus != 0) {
    std::fprintf(stderr, "bundle-register failed: %s\n", registered.err.c_str());
    return false;
  }
  makeDirectories(world.root / "run");
  chmod((world.root / "run").c_str(), 0700);
  VirtualDisplay display;
  if (!display.running()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return false;
  }
  std::vector<std::string> environment = world.environment(
      {"XDG_CACHE_HOME=" + (world.root / "cache"), "XDG_RUNTIME_DIR=" + (world.root / "run"),
       "DISPLAY=" + display.name(), "GSETTINGS_BACKEND=memory", "GSK_RENDERER=cairo",
       "NO_AT_BRIDGE=1", "GTK_A11Y=none"});
  for (auto& entry : environment) {
    if (entry.starts_with("XDG_DATA_DIRS=")) entry += ":/usr/local/share:/usr/share";
  }
  PrivateSessionBus bus(world.dataHome + "/dbus-1/services", environment);
  environment.push_back(bus.environmentEntry());
  std::vector<std::string> argv{run.program};
  if (run.program != "nautilus") argv.push_back("--no-desktop");
  argv.push_back(folder);
  Process fileManager("/usr/bin/" + run.program, argv, environment, world.home);
  std::string window = display.waitForWindow("Work", std::chrono::seconds(60));
  if (window.empty()) {
    std::fprintf(stderr, "%s showed no window\n", run.program.c_str());
    return false;
  }
  GDBusConnection* connection = bus.connect();
  auto application = run.applicationOf(connection, fileManager.pid());
  XScreen screen(display.name());
  if (!application || !screen.open()) {
    std::fprintf(stderr, "%s: no application object or no display\n", run.program.c_str());
    g_object_unref(connection);
    return false;
  }
  // The window's place and size, for a click on the background of its view.
  RunResult geometry = display.xdotool({"getwindowgeometry", "--shell", window});
  std::map<std::string, int> place;
  for (const auto& line : linesOf(geometry.out)) {
    auto equals = line.find('=');
    if (equals != std::string::npos)
      place[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
  }
  int backgroundX = place["X"] + place["WIDTH"] * 3 / 4;
  int backgroundY = place["Y"] + place["HEIGHT"] * 4 / 5;
  // Its folder loaded and its first menus asked for before anything counts.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  {
    Pinger pinger(connection, *application);
    // The keyboard focus in the view, with an item selected.
    screen.click(backgroundX, backgroundY, 1);
    std::this_thread::sleep_for(milliseconds(300));
    screen.key(XK_Down);
    std::this_thread::sleep_for(milliseconds(500));
    const auto span = std::chrono::seconds(1);

    Sample afterIdle;
    for (int i = 0; i < run.runs; ++i) {
      endExtensions(connection, clients);
      std::this_thread::sleep_for(milliseconds(run.idleSeconds > 0 ? run.idleSeconds * 1000 : 500));
      screen.drain();
      auto sent = Clock::now();
      screen.click(backgroundX, backgroundY, 3);
      if (auto mapped = screen.popupMapped(milliseconds(3000)))
        afterIdle.shown.push_back(ms(*mapped - sent));
      std::this_thread::sleep_for(span);
      afterIdle.held.push_back(pinger.heldAround(sent, span));
      screen.key(XK_Escape);
      std::this_thread::sleep_for(milliseconds(300));
    }
    printRow(run.program, clients, "first right-click after idle", afterIdle);

    Sample itemMenu;
    for (int i = 0; i < run.runs; ++i) {
      screen.drain();
      auto sent = Clock::now();
      screen.key(i % 2 ? XK_Up : XK_Down);
      screen.key(XK_Menu);
      if (auto mapped = screen.popupMapped(milliseconds(3000)))
        itemMenu.shown.push_back(ms(*mapped - sent));
      std::this_thread::sleep_for(span);
      itemMenu.held.push_back(pinger.heldAround(sent, span));
      screen.key(XK_Escape);
      std::this_thread::sleep_for(milliseconds(300));
    }
    printRow(run.program, clients, "arrow key and menu key (the item's menu)", itemMenu);

    Sample arrow;
    for (int i = 0; i < run.runs; ++i) {
      auto sent = Clock::now();
      screen.key(i % 2 ? XK_Up : XK_Down);
      std::this_thread::sleep_for(span);
      arrow.held.push_back(pinger.heldAround(sent, span));
    }
    printRow(run.program, clients, "arrow key (no menu)", arrow);
  }
  int running = 0;
  long pss = 0, own = 0;
  for (int i = 0; i < clients; ++i) {
    if (auto pid = test_support::busNameOwner(connection, extensionName(i))) {
      ++running;
      pss += rollup(*pid, "Pss:");
      own += rollup(*pid, "Private_Clean:") + rollup(*pid, "Private_Dirty:");
    }
  }
  std::printf("| %s | %d | extension processes running, PSS / private MB | %d | %.1f / %.1f |\n",
              run.program.c_str(), clients, running, pss / 1024.0, own / 1024.0);
  std::fflush(stdout);
  g_object_unref(connection);
  fileManager.signal(SIGTERM);
  fileManager.wait(std::chrono::seconds(5));
  return true;
}
