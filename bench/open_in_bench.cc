// "Open in", from the menu item's activation to the client's child starting,
// step by step, as a file manager's module drives it:
//   the host (the module's code, driven as the module drives it) asks the
//   extension's menu, then chooses its entry -> the Choose call on the bus ->
//   Fernwatch hands the open URL to GIO, which starts the scheme's handler ->
//   the client's launcher (the timed build, bench_launcher_timed) -> its
//   child (stamp_child, the factory's Varnhold).
// Two cases: the extension already running, and started on demand by the
// Choose call (D-Bus activation). The floor: a plain desktop entry whose
// program is the same child, opened the same way, through GIO by its scheme.
//
// Every moment is a CLOCK_MONOTONIC stamp: this program's own (the choice,
// the floor's open), a bus monitor's (the Choose call, the extension's name
// taken, GIO's Launched signal after its spawn), the timed launcher's
// ($BENCH_LAUNCHER_STAMPS: entering main, posix_spawn returning) and the
// child's ($BENCH_STAMP). Rounds interleave the three cases; medians.
//
// open_in_bench [--runs N]
#include <gio/gio.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bench/whole_process.h"
#include "common/extension_protocol.h"
#include "file_manager_hosts/host/extension_bus_gdbus.h"
#include "file_manager_hosts/host/extension_host.h"
#include "tests/support/extension_world.h"
#include "tests/support/session_bus.h"

using namespace test_support;
using bench::nowNs;
using bench::readStamps;
namespace fs = std::filesystem;

namespace {

const std::string kBench = BENCH_DIR;
const std::string kName = "com.example.bench.FinderSync";
const std::string kScheme = "benchopenin";
const std::string kFloorScheme = "benchfloor";

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one.empty() ? "?" : one;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// What a bus monitor sees of one "Open in", each with the moment it was received.
struct Seen {
  std::optional<long long> choose, owner, answered, launched;
};

// A monitor connection (org.freedesktop.DBus.Monitoring.BecomeMonitor) that
// stamps, on GDBus's worker thread as each message arrives: the Choose call,
// the extension's name taken, the Choose call's answer, and GIO's Launched
// signal (sent by the opening process once its spawn has returned).
class Monitor {
 public:
  explicit Monitor(const std::string& address) {
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection_) {
      std::fprintf(stderr, "monitor: %s\n", error->message);
      g_error_free(error);
      return;
    }
    const char* rules[] = {"type='method_call',member='Choose'",
                           "type='method_return'",
                           "type='error'",
                           "type='signal',interface='org.gtk.gio.DesktopAppInfo',member='Launched'",
                           "type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged'",
                           nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus.Monitoring", "BecomeMonitor", g_variant_new("(^asu)", rules, 0u),
        nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!reply) {
      std::fprintf(stderr, "BecomeMonitor: %s\n", error->message);
      g_error_free(error);
      return;
    }
    g_variant_unref(reply);
    ok_ = true;
    // From here on every message is a monitored one (the call's answer came before).
    g_dbus_connection_add_filter(connection_, &Monitor::filter, this, nullptr);
  }
  ~Monitor() {
    if (connection_) g_object_unref(connection_);
  }
  /// Whether it is monitoring the bus.
  bool ok() const { return ok_; }

  void clear() {
    std::lock_guard lock(mutex_);
    seen_ = {};
    chooseSerial_ = 0;
  }
  Seen seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                              gpointer data) {
    if (incoming) static_cast<Monitor*>(data)->take(message, nowNs());
    g_object_unref(message);
    return nullptr;  // a monitor's messages are only looked at
  }
  void take(GDBusMessage* message, long long at) {
    std::lock_guard lock(mutex_);
    const char* member = g_dbus_message_get_member(message);
    switch (g_dbus_message_get_message_type(message)) {
      case G_DBUS_MESSAGE_TYPE_METHOD_CALL:
        if (member && std::strcmp(member, "Choose") == 0 && !seen_.choose) {
          seen_.choose = at;
          chooseSerial_ = g_dbus_message_get_serial(message);
          chooser_ = g_dbus_message_get_sender(message) ? g_dbus_message_get_sender(message) : "";
        }
        break;
      case G_DBUS_MESSAGE_TYPE_METHOD_RETURN:
      case G_DBUS_MESSAGE_TYPE_ERROR: {
        const char* to = g_dbus_message_get_destination(message);
        if (chooseSerial_ != 0 && g_dbus_message_get_reply_serial(message) == chooseSerial_ && to &&
            chooser_ == to && !seen_.answered) {
          seen_.answered = at;
        }
        break;
      }
      case G_DBUS_MESSAGE_TYPE_SIGNAL:
        if (member && std::strcmp(member, "Launched") == 0 && !seen_.launched) {
          seen_.launched = at;
        } else if (member && std::strcmp(member, "NameOwnerChanged") == 0) {
          const char *name = nullptr, *before = nullptr, *after = nullptr;
          GVariant* body = g_dbus_message_get_body(message);
          if (body && g_variant_is_of_type(body, G_VARIANT_TYPE("(sss)"))) {
            g_variant_get(body, "(&s&s&s)", &name, &before, &after);
            if (kName == name && *after != '\0' && !seen_.owner) seen_.owner = at;
          }
        }
        break;
      default:
        break;
    }
  }

  GDBusConnection* connection_ = nullptr;
  bool ok_ = false;
  std::mutex mutex_;
  Seen seen_;
  guint32 chooseSerial_ = 0;
  std::string chooser_;
};

pid_t owner(GDBusConnection* connection) {
  return test_support::busNameOwner(connection, kName).value_or(0);
}

struct Folder : fm_host::FileItem {
  std::string folder;
  explicit Folder(std::string path) : folder(std::move(path)) {}
  std::optional<std::string> path() const override { return folder; }
  std::optional<std::string> parentPath() const override { return "/"; }
};

void writeText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

// One round's moments, in nanoseconds (0: not seen).
struct Round {
  long long start = 0, choose = 0, owner = 0, answered = 0, launched = 0, main = 0, spawned = 0,
            child = 0;
};

// Runs the default main context until the child has stamped (and, for the
// launcher's cases, the launcher too), at most 10 s.
bool waitFor(const std::string& stamps, size_t stampCount, const std::string& launcherStamps,
             size_t launcherCount) {
  long long deadline = nowNs() + 10'000'000'000LL;
  while (nowNs() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (readStamps(stamps).size() >= stampCount &&
        (launcherStamps.empty() || readStamps(launcherStamps).size() >= 2 * launcherCount)) {
      return true;
    }
    usleep(200);
  }
  return false;
}

struct Figure {
  const char* name;
  std::vector<Round> rounds;
};

double stepMs(const Round& r, long long Round::*from, long long Round::*to) {
  return (r.*to - r.*from) / 1e6;
}

void print(const Figure& f, double floorMs, const std::string& loadAtStart, bool launcherCase,
           bool onDemand) {
  auto med = [&](long long Round::*from, long long Round::*to) {
    std::vector<double> v;
    for (const Round& r : f.rounds) {
      if (r.*from != 0 && r.*to != 0) v.push_back(stepMs(r, from, to));
    }
    return v.empty() ? -1.0 : median(v);
  };
  double total = med(&Round::start, &Round::child);
  std::printf("%s (median of %zu): %.2f ms", f.name, f.rounds.size(), total);
  if (floorMs > 0) std::printf(" (%.2fx the floor, +%.2f ms)", total / floorMs, total - floorMs);
  std::printf("\n");
  auto line = [](const char* step, double value) {
    std::printf("    %-64s %7.2f ms\n", step, value);
  };
  if (launcherCase) {
    line("module: the host's choose -> Choose on the bus", med(&Round::start, &Round::choose));
    if (onDemand) {
      line("Choose -> the extension on the bus (activation)", med(&Round::choose, &Round::owner));
      line("the extension on the bus -> Choose answered (Fernwatch's open)",
           med(&Round::owner, &Round::answered));
    } else {
      line("Choose -> Choose answered (Fernwatch's open)", med(&Round::choose, &Round::answered));
    }
    line("Choose answered -> launcher in main (the URL handler's start)",
         med(&Round::answered, &Round::main));
    line("the launcher: main -> posix_spawn returning", med(&Round::main, &Round::spawned));
    line("posix_spawn returning -> the child's stamp", med(&Round::spawned, &Round::child));
  } else {
    line("GIO's open -> the child's stamp", med(&Round::start, &Round::child));
  }
  line("(GIO's Launched signal seen, from the start)", med(&Round::start, &Round::launched));
  std::printf("    [load %s -> %s]\n", loadAtStart.c_str(), loadAverage().c_str());
}

int run(int argc, char** argv) {
  int runs = 20;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--runs")) runs = std::max(1, std::atoi(argv[i + 1]));
  }
  ExtensionWorld world(extensionInfo("Bench", {kScheme}, kName));
  std::string services = world.dataHome + "/dbus-1/services";
  world.writeActivationFile(services);
  std::string stamps = world.root / "child-stamps";
  std::string launcherStamps = world.root / "launcher-stamps";

  // The client: its launcher (the timed build) in the bundle, the factory's
  // Varnhold (the stamping child) in ~/Applications.
  std::string launcher = world.client + "/Contents/MacOS/Client";
  fs::create_directories(fs::path(launcher).parent_path());
  fs::copy_file(kBench + "/bench_launcher_timed", launcher);
  std::string factory = world.home + "/Applications/Zephrane.app";
  writeText(factory + "/Contents/Info.plist",
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
            "<string>com.dulmex.Zephrane</string></dict></plist>");
  fs::create_directories(factory + "/Contents/Resources");
  fs::copy_file(kBench + "/stamp_child", factory + "/Contents/Resources/Varnhold");
  // The scheme handlers: the client's (its launcher) and the floor's (the child itself).
  auto entry = [&](const std::string& program, const std::string& scheme) {
    return "[Desktop Entry]\nType=Application\nName=" + scheme + "\nExec=\"" + program +
           "\" %u\nMimeType=x-scheme-handler/" + scheme + ";\nNoDisplay=true\n";
  };
  writeText(world.dataHome + "/applications/bench-client.desktop", entry(launcher, kScheme));
  writeText(world.dataHome + "/applications/bench-floor.desktop",
            entry(factory + "/Contents/Resources/Varnhold", kFloorScheme));
  writeText(world.configHome + "/mimeapps.list", "[Default Applications]\nx-scheme-handler/" +
                                                     kScheme +
                                                     "=bench-client.desktop\nx-scheme-handler/" +
                                                     kFloorScheme + "=bench-floor.desktop\n");

  auto environment = world.environment();
  environment.push_back("BENCH_STAMP=" + stamps);
  environment.push_back("BENCH_LAUNCHER_STAMPS=" + launcherStamps);
  PrivateSessionBus bus(services, environment);
  // This process opens the floor's URL as Fernwatch opens the client's.
  for (const std::string& e : environment) putenv(strdup(e.c_str()));
  putenv(strdup(bus.environmentEntry().c_str()));
  g_autoptr(GDBusConnection) connection = bus.connect();
  Monitor monitor(bus.address());
  if (!monitor.ok()) return 1;

  fm_host::GDBusExtensionBus calls(connection, std::chrono::milliseconds(10000));
  fm_host::ExtensionHost host(
      calls,
      [&] {
        return fm_host::namesOf(
            fm_host::ActivationFolder(services, [](const std::string&) {}).scan());
      },
      [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  Folder folder(world.home);

  Figure running{"open in, extension running", {}};
  Figure onDemand{"open in, extension started on demand", {}};
  Figure floor{"floor: plain desktop entry, the child opened through GIO by its scheme", {}};
  std::string load = loadAverage();
  size_t childCount = 0, launcherCount = 0;

  auto viaExtension = [&](bool startOnDemand) -> std::optional<Round> {
    auto menu = host.backgroundMenu(folder);  // as the right-click before the choice
    if (menu.size() != 1) {
      std::fprintf(stderr, "the extension's menu has %zu entries\n", menu.size());
      return std::nullopt;
    }
    if (startOnDemand) {
      if (pid_t running = owner(connection)) kill(running, SIGTERM);
      while (owner(connection) != 0) usleep(1000);
    }
    usleep(20000);  // the previous round's processes have ended
    monitor.clear();
    Round r;
    r.start = nowNs();
    host.choose(menu.front());
    ++childCount;
    ++launcherCount;
    if (!waitFor(stamps, childCount, launcherStamps, launcherCount)) return std::nullopt;
    // The monitor's last stamps may come just after the child's.
    for (int i = 0; i < 1000 && (!monitor.seen().answered || !monitor.seen().launched); ++i) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      usleep(1000);
    }
    Seen seen = monitor.seen();
    r.choose = seen.choose.value_or(0);
    r.owner = seen.owner.value_or(0);
    r.answered = seen.answered.value_or(0);
    r.launched = seen.launched.value_or(0);
    auto launcherTimes = readStamps(launcherStamps);
    r.main = launcherTimes[2 * launcherCount - 2];
    r.spawned = launcherTimes[2 * launcherCount - 1];
    r.child = readStamps(stamps)[childCount - 1];
    return r;
  };
  auto floorRound = [&]() -> std::optional<Round> {
    usleep(20000);
    monitor.clear();
    std::string url = kFloorScheme + "://open?arg=" + world.home;
    Round r;
    r.start = nowNs();
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
      std::fprintf(stderr, "floor: %s\n", error->message);
      return std::nullopt;
    }
    ++childCount;
    if (!waitFor(stamps, childCount, "", 0)) return std::nullopt;
    for (int i = 0; i < 1000 && !monitor.seen().launched; ++i) usleep(1000);
    r.launched = monitor.seen().launched.value_or(0);
    r.child = readStamps(stamps)[childCount - 1];
    return r;
  };

  // Interleaved rounds; the first warms the caches and is not counted.
  for (int i = 0; i < runs + 1; ++i) {
    auto a = viaExtension(false);
    auto b = viaExtension(true);
    auto c = floorRound();
    if (!a || !b || !c) {
      std::fprintf(stderr, "round %d: the child did not start within 10 s\n", i);
      return 1;
    }
    if (i == 0) continue;
    running.rounds.push_back(*a);
    onDemand.rounds.push_back(*b);
    floor.rounds.push_back(*c);
  }
  std::vector<double> floorTotals;
  for (const Round& r : floor.rounds) floorTotals.push_back((r.child - r.start) / 1e6);
  double floorMs = median(floorTotals);
  print(floor, 0, load, false, false);
  print(running, floorMs, load, true, false);
  print(onDemand, floorMs, load, true, true);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {  // the world is taken down on the way out
    std::fprintf(stderr, "open_in_bench: %s\n", e.what());
    return 1;
  }
}
