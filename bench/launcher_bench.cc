// Whole-process figures of the launcher, each beside references measured in
// the same run:
//   start:   the whole-process time of a start whose child ends at once
//            (spawn to reaped), against a program that only posix_spawns the
//            same child and waits (the floor), and against tini and
//            dumb-init (skipped when not installed); with no session bus, a
//            private session bus, and a bus with 50 other applications in the
//            application folder; runs interleaved, medians and ratios to the floor;
//   a full registry: the start again with 5000 other applications in
//            ~/Applications and 1000 other clients registered (each bundle's
//            entry in the user's applications folder), the factory at
//            ~/Applications/Zephrane.app, then registered outside the
//            application folders: against the private session bus's start,
//            the cost of the registry's size;
//   idle:    the idle launcher's CPU time, resident and proportional memory
//            and threads over a period, beside tini's and dumb-init's;
//   restart: SIGUSR1 to the restart command's start, against the poll interval;
//   own work: in each start situation, the launcher's own work from entering
//            main to the child's posix_spawn returning, as a launcher built
//            for the benchmark (bench_launcher_timed) measures it itself.
// Every figure is printed with the load averages at the start and the end of
// its run: a figure taken beside other work (builds, tests) is a busy one.
// Usage: launcher_bench [--runs N] [--idle-seconds S] [--other-applications N]
//                       [--registered-clients N]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/whole_process.h"

namespace fs = std::filesystem;
using namespace bench;

namespace {

struct Contender {
  std::string name, program;
  std::vector<std::string> argv;
  std::vector<double> samples;
};

std::vector<Contender> contenders(const World& w) {
  std::string child = kBench + "/stamp_child";
  std::vector<Contender> all{{"floor", kBench + "/spawn_reference", {"spawn_reference", child}, {}},
                             {"launcher", w.launcher, {w.launcher}, {}}};
  if (executable("/usr/bin/tini")) {
    all.push_back({"tini", "/usr/bin/tini", {"tini", "-s", "--", child}, {}});
  }
  if (executable("/usr/bin/dumb-init")) {
    all.push_back({"dumb-init", "/usr/bin/dumb-init", {"dumb-init", child}, {}});
  }
  return all;
}

// The start figures of one situation: the contenders run in turn, `runs` rounds.
void startFigures(const World& w, const char* situation, int runs) {
  auto all = contenders(w);
  std::string load = loadAverage();
  fs::remove(w.ownWork);
  std::vector<std::string> timedEnv = w.env(false);
  timedEnv.push_back("BENCH_OWN_WORK=" + w.ownWork);
  for (int i = 0; i < runs + 3; ++i) {
    for (auto& c : all) {
      double ms = wholeProcessMs(w, c.program, c.argv);
      if (i >= 3) c.samples.push_back(ms);  // the first rounds warm the caches
    }
    pid_t timed = spawn(w.timedLauncher, {w.timedLauncher}, timedEnv);
    waitpid(timed, nullptr, 0);
  }
  double floor = median(all[0].samples);
  std::printf("start, %s (median of %d, whole process):", situation, runs);
  for (auto& c : all) {
    double m = median(c.samples);
    std::printf("  %s %.2f ms (%.2fx)", c.name.c_str(), m, m / floor);
  }
  std::vector<double> own;
  auto stamps = readStamps(w.ownWork);
  for (size_t i = 3; i < stamps.size(); ++i) own.push_back(stamps[i] / 1e6);
  std::printf("  launcher's own work, main to posix_spawn returning: %.3f ms%s\n", median(own),
              loadSpan(load).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 50, idleSeconds = 60, otherApplications = 5000, registeredClients = 1000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--idle-seconds")) idleSeconds = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--other-applications")) otherApplications = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--registered-clients")) registeredClients = std::atoi(argv[i + 1]);
  }
  World w;
  startFigures(w, "no session bus", runs);
  {
    Bus bus;
    w.busAddress = bus.address;
    startFigures(w, "private session bus", runs);
    w.installOtherApplications(50);
    startFigures(w, "session bus and 50 other applications", runs);

    // Idle, on the bus: each contender with a waiting child, side by side.
    auto all = contenders(w);
    std::string load = loadAverage();
    std::vector<pid_t> pids;
    std::vector<Usage> before;
    for (size_t i = 1; i < all.size(); ++i) {
      pids.push_back(startWaiting(w, all[i].program, all[i].argv));
      before.push_back(usageOf(pids.back()));
    }
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    std::printf("idle over %d s:", idleSeconds);
    for (size_t i = 0; i < pids.size(); ++i) {
      Usage after = usageOf(pids[i]);
      std::printf("  %s %.1f ms CPU, RSS %ld kB, PSS %ld kB, %d thread%s;", all[i + 1].name.c_str(),
                  after.cpuMs - before[i].cpuMs, after.rssKb, after.pssKb, after.threads,
                  after.threads == 1 ? "" : "s");
    }
    std::printf("%s\n", loadSpan(load).c_str());
    // Ending its waiting child ends each of them.
    for (pid_t p : pids) endWaiting(p);
    w.busAddress.clear();
  }

  std::string load = loadAverage();
  Contender launcher = contenders(w)[1];
  pid_t pid = startWaiting(w, launcher.program, launcher.argv);
  // The bench launcher's restart command is stamp_child: its stamp is the
  // command's start. The launcher then terminates the waiting child.
  std::vector<double> restart;
  for (int i = 0; i < std::min(runs, 20); ++i) {
    if (i > 0) {
      fs::remove(w.stamp);
      pid = spawn(w.launcher, {w.launcher}, w.env(true));
      while (readStamps(w.stamp).empty()) usleep(1000);
    }
    usleep(static_cast<useconds_t>(37000 * (i % 3)));  // land at different points of the poll
    long long before = nowNs();
    kill(pid, SIGUSR1);
    waitpid(pid, nullptr, 0);
    auto stamps = readStamps(w.stamp);
    if (stamps.size() >= 2) restart.push_back((stamps[1] - before) / 1e6);
  }
  std::sort(restart.begin(), restart.end());
  std::printf(
      "SIGUSR1 to restart command start (%zu runs): median %.2f ms, max %.2f ms; "
      "reference: poll interval 100 ms%s\n",
      restart.size(), median(restart), restart.empty() ? 0 : restart.back(),
      loadSpan(load).c_str());

  // The registry as a desktop fills it: the factory is looked for where it
  // most likely is before anything else is read.
  {
    Bus bus;
    w.busAddress = bus.address;
    startFigures(w, "private session bus, again", runs);
    w.installOtherApplications(otherApplications);
    w.registerOtherClients(registeredClients);
    std::string full = "session bus, " + std::to_string(otherApplications) +
                       " other applications, " + std::to_string(registeredClients) +
                       " registered clients";
    startFigures(w, full.c_str(), runs);
    w.registerFactoryElsewhere();
    full += ", the factory registered outside the application folders";
    startFigures(w, full.c_str(), runs);
    w.busAddress.clear();
  }
  return 0;
}
