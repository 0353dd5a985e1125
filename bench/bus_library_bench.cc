// A trial of two bus libraries for the launcher, side by side: the same
// prototype on libsystemd (sd-event, sd-bus) and on ELL (bench/bus_library/),
// with the floor (spawn_reference) and the real launcher (bench_launcher):
//   start:  whole-process time (spawn to reaped) of a start whose child ends
//           at once, with no session bus and with a private one; interleaved
//           rounds after one warm-up round, medians and ratios to the floor;
//   idle:   each with a waiting child, after one postNotification signal has
//           been relayed as a Notify call to a stand-in notification service
//           on the private bus: CPU time over S seconds, resident and
//           proportional memory, threads, and the shared objects it maps;
//   loads:  the shared objects each maps, from /proc/PID/maps of the idle run.
// Every figure is printed with the load averages at the start and the end of
// its run: a figure taken beside other work (builds, tests) is a busy one.
// Usage: bus_library_bench [--runs N] [--idle-seconds S]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/whole_process.h"

namespace fs = std::filesystem;
using namespace bench;

namespace {

const std::string kNotificationService = BENCH_NOTIFICATION_SERVICE;
// What the bench posts: the launcher reads a title and a body from it, a
// prototype takes the whole text as the summary.
const std::string kPosted = R"({"title":"Bench","body":"Idle"})";
// How long a Notify call may take to reach the stand-in before the idle
// figures are taken without it.
constexpr int kRelayBoundMs = 10000;

struct Contender {
  std::string name, program;
  std::vector<std::string> argv;
  /// The app name of its Notify calls; empty for the launcher (its client's
  /// name), none for a program that relays nothing.
  std::optional<std::string> notifyAppName;
  std::vector<double> samples;
};

std::vector<Contender> contenders(const World& w) {
  std::string child = kBench + "/stamp_child";
  std::vector<Contender> all{
      {"floor", kBench + "/spawn_reference", {"spawn_reference", child}, std::nullopt, {}}};
#if BENCH_WITH_SD_BUS
  all.push_back({"sd-bus prototype",
                 kBench + "/bus_prototype_sd_bus",
                 {"bus_prototype_sd_bus", child},
                 "sd-bus prototype",
                 {}});
#endif
  all.push_back({"ELL prototype",
                 kBench + "/bus_prototype_ell",
                 {"bus_prototype_ell", child},
                 "ELL prototype",
                 {}});
  all.push_back({"launcher", w.launcher, {w.launcher}, "", {}});
  return all;
}

// The start figures of one situation: the contenders run in turn, one
// warm-up round, then `runs` rounds.
void startFigures(const World& w, const char* situation, int runs) {
  auto all = contenders(w);
  std::string load = loadAverage();
  for (int i = 0; i < runs + 1; ++i) {
    for (auto& c : all) {
      double ms = wholeProcessMs(w, c.program, c.argv);
      if (i >= 1) c.samples.push_back(ms);
    }
  }
  double floor = median(all[0].samples);
  std::printf("start, %s (median of %d, whole process):", situation, runs);
  for (auto& c : all) {
    double m = median(c.samples);
    std::printf("  %s %.2f ms (%.2fx)", c.name.c_str(), m, m / floor);
  }
  std::printf("%s\n", loadSpan(load).c_str());
}

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stand-in notification service on the bus at `address`, recording each
// Notify call as one JSON line in `record`; ended on destruction.
struct NotificationService {
  pid_t pid;
  NotificationService(const std::string& address, const std::string& record) {
    pid = spawn(kNotificationService, {"notification_service", "--record=" + record},
                {"DBUS_SESSION_BUS_ADDRESS=" + address});
    // It owns the name once this file appears.
    while (!fs::exists(record + ".ready")) usleep(1000);
  }
  ~NotificationService() {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
};

void postNotification(const std::string& address) {
  pid_t pid = spawn("/usr/bin/gdbus",
                    {"gdbus", "emit", "--session", "--object-path", "/", "--signal",
                     "com.zephrane.postNotification", "'" + kPosted + "'"},
                    {"DBUS_SESSION_BUS_ADDRESS=" + address});
  waitpid(pid, nullptr, 0);
}

// Whether `c`'s Notify call is among the recorded ones (for the launcher:
// one from an app name that no prototype uses).
bool relayed(const Contender& c, const std::vector<Contender>& all, const std::string& records) {
  if (!c.notifyAppName) return true;
  std::string prefix = "{\"app_name\":\"";
  for (size_t at = records.find(prefix); at != std::string::npos;
       at = records.find(prefix, at + 1)) {
    size_t from = at + prefix.size();
    std::string name = records.substr(from, records.find('"', from) - from);
    if (!c.notifyAppName->empty()) {
      if (name == *c.notifyAppName) return true;
      continue;
    }
    bool someoneElses = false;
    for (const Contender& other : all) {
      someoneElses = someoneElses || (other.notifyAppName && *other.notifyAppName == name);
    }
    if (!someoneElses) return true;
  }
  return false;
}

// The idle figures, on the bus: every contender with a waiting child, side by side.
void idleFigures(World& w, int idleSeconds) {
  auto all = contenders(w);
  std::string record = w.root + "/notify-calls";
  NotificationService service(w.busAddress, record);
  std::string load = loadAverage();
  std::vector<pid_t> pids;
  for (auto& c : all) pids.push_back(startWaiting(w, c.program, c.argv));
  postNotification(w.busAddress);
  std::vector<bool> arrived(all.size(), false);
  for (int waited = 0; waited < kRelayBoundMs; waited += 10) {
    std::string records = readAll(record);
    bool allArrived = true;
    for (size_t i = 0; i < all.size(); ++i) {
      arrived[i] = relayed(all[i], all, records);
      allArrived = allArrived && arrived[i];
    }
    if (allArrived) break;
    usleep(10000);
  }
  std::vector<Usage> before;
  for (pid_t pid : pids) before.push_back(usageOf(pid));
  std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
  std::printf("idle over %d s, after one notification relayed:", idleSeconds);
  std::vector<std::vector<std::string>> objects;
  for (size_t i = 0; i < all.size(); ++i) {
    Usage after = usageOf(pids[i]);
    objects.push_back(sharedObjectsOf(pids[i]));
    std::printf("  %s %.1f ms CPU, RSS %ld kB, PSS %ld kB, %d thread%s, %zu shared objects%s;",
                all[i].name.c_str(), after.cpuMs - before[i].cpuMs, after.rssKb, after.pssKb,
                after.threads, after.threads == 1 ? "" : "s", objects.back().size(),
                !all[i].notifyAppName ? ""
                : arrived[i]          ? ", Notify arrived"
                                      : ", NO Notify ARRIVED");
  }
  std::printf("%s\n", loadSpan(load).c_str());
  for (size_t i = 0; i < all.size(); ++i) {
    std::printf("loads, %s:", all[i].name.c_str());
    for (const std::string& object : objects[i]) std::printf(" %s", object.c_str());
    std::printf("\n");
  }
  // Ending its waiting child ends each of them.
  for (pid_t pid : pids) endWaiting(pid);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 40, idleSeconds = 60;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--idle-seconds")) idleSeconds = std::atoi(argv[i + 1]);
  }
  World w;
  startFigures(w, "no session bus", runs);
  std::string socketFolder = w.root + "/bus";
  fs::create_directories(socketFolder);
  Bus bus(socketFolder);
  w.busAddress = bus.address;
  startFigures(w, "private session bus", runs);
  idleFigures(w, idleSeconds);
  return 0;
}
