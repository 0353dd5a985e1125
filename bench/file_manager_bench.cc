// Whether a busy folder of activation files freezes a file manager: the real
// Nautilus, Nemo and Caja with the built module, under Xvfb, on a private
// session bus on which one registered Finder extension never answers. The
// file manager's main loop is pinged every 50 ms (org.gtk.Actions.List on
// its application object, answered on its main thread) while files of other
// services are made and removed in the activation folder at a given rate.
// Each row: the pings answered in the phase, their median and 95th
// percentile, and the load average (1 minute) at its end.
//
// Run as root (each file manager loads the module mounted over its module
// folder, in a mount namespace of this program's own):
//   file_manager_bench [--seconds=S] [--modules-of=BUILD] [nautilus] [nemo] [caja]
// S is each phase's length (default 8); by default every built module runs.
// --modules-of takes the modules of another build tree instead
// (BUILD/<name>/lib<name>-fernwatch.so), such as one of an earlier version.
//
// With --clients=N[,N...] it measures the right-click instead, with N
// registered clients each (file_manager_sizes.cc):
//   file_manager_bench --clients=1,10,30,100 [--runs=R] [--idle-seconds=S]
//                      [--modules-of=BUILD] [nautilus] [nemo] [caja]
// (on 2 cores: under taskset -c 0,1).
#include <gio/gio.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/file_manager_sizes.h"
#include "tests/support/extension_world.h"
#include "tests/support/session_bus.h"
#include "tests/support/virtual_display.h"

using namespace test_support;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

constexpr milliseconds kPingEvery{50};
const std::string kSilent = "com.example.silent.FinderSync";

struct FileManager {
  const char* program;
  const char* module;        // the built module
  const char* extensionDir;  // where the file manager loads modules from
};

const FileManager kFileManagers[] = {
#if defined(NAUTILUS_MODULE)
    {"nautilus", NAUTILUS_MODULE, NAUTILUS_EXTENSION_DIR},
#endif
#if defined(NEMO_MODULE)
    {"nemo", NEMO_MODULE, NEMO_EXTENSION_DIR},
#endif
#if defined(CAJA_MODULE)
    {"caja", CAJA_MODULE, CAJA_EXTENSION_DIR},
#endif
};

double loadAverage() {
  std::ifstream in("/proc/loadavg");
  double load = 0;
  in >> load;
  return load;
}

// Makes the missing `folder` appear without writing to the system: its
// nearest existing parent is covered by a read-only overlay of itself and a
// tree in `scratch` holding the missing folders (this mount namespace only).
bool makeFolderSeen(const std::filesystem::path& folder, const std::filesystem::path& scratch) {
  if (std::filesystem::is_directory(folder)) return true;
  std::filesystem::path parent = folder.parent_path();
  while (!std::filesystem::is_directory(parent)) parent = parent.parent_path();
  std::filesystem::path skeleton = scratch / "overlay";
  std::filesystem::create_directories(skeleton / std::filesystem::relative(folder, parent));
  std::string options = "lowerdir=" + skeleton.string() + ":" + parent.string();
  return mount("overlay", parent.c_str(), "overlay", 0, options.c_str()) == 0;
}

// The build tree whose modules run, when not this one.
std::string modulesOf;

bool mountModule(const FileManager& manager, const std::string& scratch) {
  std::string modules = scratch + "/modules";
  std::filesystem::create_directories(modules);
  std::string file = std::filesystem::path(manager.module).filename().string();
  std::string module =
      modulesOf.empty() ? manager.module : modulesOf + "/" + manager.program + "/" + file;
  if (access(module.c_str(), R_OK) != 0) {
    std::fprintf(stderr, "no module %s\n", module.c_str());
    return false;
  }
  copyExecutable(module, modules + "/" + file);
  if (!makeFolderSeen(manager.extensionDir, scratch)) {
    std::fprintf(stderr, "cannot make %s appear: %s\n", manager.extensionDir, strerror(errno));
    return false;
  }
  if (mount(modules.c_str(), manager.extensionDir, nullptr, MS_BIND, nullptr) != 0) {
    std::fprintf(stderr, "cannot mount the module over %s: %s\n", manager.extensionDir,
                 strerror(errno));
    return false;
  }
  return true;
}

std::optional<std::string> call(GDBusConnection* connection, const std::string& name,
                                const std::string& path, const char* interface, const char* method,
                                GVariant* parameters, const char* replyType, int timeoutMs) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, name.c_str(), path.c_str(), interface, method, parameters,
      G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr, &error);
  if (!reply) {
    std::string message = error->message;
    g_error_free(error);
    return std::nullopt;
  }
  std::string text;
  if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(u)"))) {
    guint32 value = 0;
    g_variant_get(reply, "(u)", &value);
    text = std::to_string(value);
  }
  g_variant_unref(reply);
  return text;
}

// The object path of a GApplication's id.
std::string applicationPath(const std::string& id) {
  std::string path = "/" + id;
  std::replace(path.begin(), path.end(), '.', '/');
  std::replace(path.begin(), path.end(), '-', '_');
  return path;
}

// The bus name and object path on which `pid`'s application answers
// org.gtk.Actions.List, or none.
std::optional<std::pair<std::string, std::string>> applicationOf(GDBusConnection* connection,
                                                                 pid_t pid) {
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "ListNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!reply) return std::nullopt;
  std::vector<std::string> names;
  GVariantIter* iter = nullptr;
  const gchar* name = nullptr;
  g_variant_get(reply, "(as)", &iter);
  while (g_variant_iter_loop(iter, "&s", &name)) {
    if (name[0] != ':') names.emplace_back(name);
  }
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  for (const auto& candidate : names) {
    auto owner =
        call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
             "GetConnectionUnixProcessID", g_variant_new("(s)", candidate.c_str()), "(u)", 5000);
    if (!owner || *owner != std::to_string(pid)) continue;
    std::string path = applicationPath(candidate);
    if (call(connection, candidate, path, "org.gtk.Actions", "List", nullptr, "(as)", 5000)) {
      return std::make_pair(candidate, path);
    }
  }
  return std::nullopt;
}

struct Row {
  std::string fileManager;
  std::string events;
  int expected = 0;
  std::vector<double> answered;  // round trips, ms
  double load = 0;
};

void print(const Row& row) {
  std::vector<double> samples = row.answered;
  std::sort(samples.begin(), samples.end());
  auto at = [&](double q) {
    return samples.empty() ? 0.0
                           : samples[std::min(samples.size() - 1, size_t(q * samples.size()))];
  };
  std::printf("| %s | %s | %zu (of %d) | %.1f / %.1f | %.2f |\n", row.fileManager.c_str(),
              row.events.c_str(), samples.size(), row.expected, at(0.5), at(0.95), row.load);
  std::fflush(stdout);
}

// Pings the application every kPingEvery for `length`, one ping at a time
// (a tick that comes while a ping waits is skipped), while the folder gets
// `rate` events a second: a file made, then removed.
Row phase(GDBusConnection* pinger, const std::pair<std::string, std::string>& application,
          const std::string& folder, int rate, std::chrono::seconds length) {
  Row row;
  row.expected = static_cast<int>(length / kPingEvery);
  std::atomic<bool> done{false};
  std::thread events([&] {
    if (rate == 0) return;
    auto every = std::chrono::nanoseconds(std::chrono::seconds(1)) / rate;
    auto next = Clock::now();
    for (long i = 0; !done; ++i) {
      std::string file = folder + "/bench-" + std::to_string(i / 2 % 50) + ".service";
      if (i % 2 == 0) {
        std::ofstream(file) << "[D-BUS Service]\nName=org.example.Other" << i
                            << "\nExec=/bin/false\n";
      } else {
        std::filesystem::remove(file);
      }
      next += every;
      std::this_thread::sleep_until(next);
    }
  });
  auto start = Clock::now();
  auto end = start + length;
  for (auto tick = start; tick < end;) {
    std::this_thread::sleep_until(tick);
    auto sent = Clock::now();
    if (call(pinger, application.first, application.second, "org.gtk.Actions", "List", nullptr,
             "(as)", 2000)) {
      row.answered.push_back(
          std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    }
    auto now = Clock::now();
    while (tick <= now) tick += kPingEvery;
  }
  done = true;
  events.join();
  row.load = loadAverage();
  return row;
}

// Lines printed after the table.
std::vector<std::string> notes;

bool bench(const FileManager& manager, std::chrono::seconds length) {
  TempDir root;
  if (!mountModule(manager, root.path())) return false;
  std::string home = root / "home", folder = home + "/Work";
  std::string data = root / "data", services = data + "/dbus-1/services";
  std::filesystem::create_directories(folder);
  std::filesystem::create_directories(services);
  std::filesystem::create_directories(root / "run");
  chmod((root / "run").c_str(), 0700);

  VirtualDisplay display;
  if (!display.running()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return false;
  }
  PrivateSessionBus bus;
  SilentExtension silent(bus.address(), kSilent);
  writeFile(services + "/" + kSilent + ".service", SilentExtension::activationFile(kSilent));
  const char* path = std::getenv("PATH");
  std::vector<std::string> environment{"HOME=" + home,
                                       std::string("PATH=") + (path ? path : "/usr/bin:/bin"),
                                       "XDG_DATA_HOME=" + data,
                                       "XDG_CONFIG_HOME=" + (root / "config"),
                                       "XDG_CACHE_HOME=" + (root / "cache"),
                                       "XDG_RUNTIME_DIR=" + (root / "run"),
                                       "XDG_DATA_DIRS=/usr/local/share:/usr/share",
                                       "DISPLAY=" + display.name(),
                                       bus.environmentEntry(),
                                       "GSETTINGS_BACKEND=memory",
                                       "GSK_RENDERER=cairo",
                                       "NO_AT_BRIDGE=1",
                                       "GTK_A11Y=none"};
  std::vector<std::string> argv{manager.program};
  if (std::string(manager.program) != "nautilus") argv.push_back("--no-desktop");
  argv.push_back(folder);
  Process fileManager("/usr/bin/" + std::string(manager.program), argv, environment, home);
  if (display.waitForWindow("Work", std::chrono::seconds(60)).empty()) {
    std::fprintf(stderr, "%s showed no window:\n%s\n", manager.program,
                 fileManager.errSoFar().c_str());
    return false;
  }
  GDBusConnection* pinger = bus.connect();
  std::optional<std::pair<std::string, std::string>> application;
  for (int i = 0; i < 50 && !application; ++i) {
    application = applicationOf(pinger, fileManager.pid());
    if (!application) std::this_thread::sleep_for(milliseconds(200));
  }
  if (!application) {
    std::fprintf(stderr, "%s has no application object on the bus\n", manager.program);
    g_object_unref(pinger);
    return false;
  }
  // Its first menus are asked for, and the silent extension's first call
  // has run out, before anything is measured.
  std::this_thread::sleep_for(std::chrono::seconds(6));
  struct Phase {
    const char* events;
    int rate;
  };
  for (Phase p : {Phase{"none", 0}, Phase{"2/s", 2}, Phase{"500/s", 500}}) {
    Row row = phase(pinger, *application, services, p.rate, length);
    row.fileManager = manager.program;
    row.events = p.events;
    print(row);
  }
  std::filesystem::remove(services + "/" + kSilent + ".service");
  std::this_thread::sleep_for(std::chrono::seconds(3));
  Row row = phase(pinger, *application, services, 500, length);
  row.fileManager = std::string(manager.program) + ", no unanswering extension";
  row.events = "500/s";
  print(row);
  notes.push_back(std::string(manager.program) +
                  ": calls to the unanswering extension: " + std::to_string(silent.calls()));
  g_object_unref(pinger);
  fileManager.signal(SIGTERM);
  fileManager.wait(std::chrono::seconds(5));
  return true;
}

// The right-click table: every chosen file manager at every size.
int sizesTable(const std::vector<int>& clients, SizesRun sizes,
               const std::vector<std::string>& chosen) {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  (void)sched_getaffinity(0, sizeof cpus, &cpus);
  std::printf("%d cores, %d events per row, modules of %s, load %.2f\n\n", CPU_COUNT(&cpus),
              sizes.runs, modulesOf.empty() ? "this build" : modulesOf.c_str(), loadAverage());
  std::printf(
      "| file manager | clients | event | menu shown ms (median, shown of runs) | "
      "main loop held ms (median / max) |\n|---|---|---|---|---|\n");
  int failures = 0;
  for (const auto& manager : kFileManagers) {
    if (!chosen.empty() &&
        std::find(chosen.begin(), chosen.end(), manager.program) == chosen.end()) {
      continue;
    }
    // Each file manager in a mount namespace of its own, so that its module
    // mount does not stay for the next one.
    if (unshare(CLONE_NEWNS) != 0) return 1;
    TempDir scratch;
    if (!mountModule(manager, scratch.path())) {
      ++failures;
      continue;
    }
    sizes.program = manager.program;
    for (int n : clients) {
      if (!benchSizes(sizes, n)) ++failures;
    }
  }
  std::printf("\nload at the end %.2f\n", loadAverage());
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::chrono::seconds length{8};
  std::vector<std::string> chosen;
  std::vector<int> clients;
  SizesRun sizes;
  sizes.applicationOf = applicationOf;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--clients=", 10) == 0) {
      std::stringstream list(argv[i] + 10);
      for (std::string n; std::getline(list, n, ',');) clients.push_back(std::atoi(n.c_str()));
    } else if (std::strncmp(argv[i], "--runs=", 7) == 0) {
      sizes.runs = std::atoi(argv[i] + 7);
    } else if (std::strncmp(argv[i], "--idle-seconds=", 15) == 0) {
      sizes.idleSeconds = std::atoi(argv[i] + 15);
    } else if (std::strncmp(argv[i], "--seconds=", 10) == 0) {
      length = std::chrono::seconds(std::atoi(argv[i] + 10));
    } else if (std::strncmp(argv[i], "--modules-of=", 13) == 0) {
      modulesOf = argv[i] + 13;
    } else {
      chosen.emplace_back(argv[i]);
    }
  }
  if (geteuid() != 0) {
    std::fprintf(stderr,
                 "file_manager_bench: run it as root: it mounts each module over its "
                 "file manager's module folder, in a mount namespace of its own\n");
    return 1;
  }
  if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    std::fprintf(stderr, "file_manager_bench: no mount namespace: %s\n", strerror(errno));
    return 1;
  }
  if (!clients.empty()) return sizesTable(clients, sizes, chosen);
  std::printf(
      "ping every %lld ms, %lld s per phase, one unanswering extension registered, "
      "modules of %s\n\n",
      static_cast<long long>(kPingEvery.count()), static_cast<long long>(length.count()),
      modulesOf.empty() ? "this build" : modulesOf.c_str());
  std::printf("| file manager | events | pings answered | median / p95 ms | load |\n");
  std::printf("|---|---|---|---|---|\n");
  int failures = 0;
  for (const auto& manager : kFileManagers) {
    if (!chosen.empty() &&
        std::find(chosen.begin(), chosen.end(), manager.program) == chosen.end()) {
      continue;
    }
    if (access(("/usr/bin/" + std::string(manager.program)).c_str(), X_OK) != 0) {
      std::fprintf(stderr, "%s is not installed\n", manager.program);
      ++failures;
      continue;
    }
    if (!bench(manager, length)) ++failures;
  }
  std::printf("\n");
  for (const auto& note : notes) std::printf("%s\n", note.c_str());
  return failures == 0 ? 0 : 1;
}
