// Whole-process figures of the launcher, each beside references measured in
// the same run:
//   start:   the whole-process time of a start whose child ends at once
//            (spawn to reaped), against a program that only posix_spawns the
//            same child and waits (the floor), and against tini and
//            dumb-init (skipped when not installed); with no session bus, a
//            private session bus, and a bus with 50 other applications in the
//            application folder; runs interleaved, medians and ratios to the floor;
//   idle:    the idle launcher's CPU time, resident and proportional memory
//            and threads over a period, beside tini's and dumb-init's;
//   restart: SIGUSR1 to the restart command's start, against the poll interval;
//   own work: in each start situation, the launcher's own work from entering
//            main to the child's posix_spawn returning, as a launcher built
//            for the benchmark (bench_launcher_timed) measures it itself.
// Every figure is printed with the load averages at the start and the end of
// its run: a figure taken beside other work (builds, tests) is a busy one.
// Usage: launcher_bench [--runs N] [--idle-seconds S]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

const std::string kBench = BENCH_DIR;

long long nowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

std::vector<long long> readStamps(const std::string& path) {
  std::vector<long long> out;
  std::ifstream in(path);
  for (long long v; in >> v;) out.push_back(v);
  return out;
}

pid_t spawn(const std::string& path, std::vector<std::string> argv, std::vector<std::string> env) {
  std::vector<char*> a, e;
  for (auto& s : argv) a.push_back(s.data());
  a.push_back(nullptr);
  for (auto& s : env) e.push_back(s.data());
  e.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // tini warns on standard error when it is not process 1.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawn(&pid, path.c_str(), &actions, nullptr, a.data(), e.data()) != 0) {
    std::perror("posix_spawn");
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// A private session bus (dbus-daemon), ended on destruction.
struct Bus {
  pid_t pid = -1;
  std::string address;
  Bus() {
    int fds[2];
    if (pipe(fds) != 0) std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    std::vector<std::string> argv{"dbus-daemon", "--session", "--nofork", "--print-address=3"};
    std::vector<char*> a;
    for (auto& x : argv) a.push_back(x.data());
    a.push_back(nullptr);
    if (posix_spawnp(&pid, "dbus-daemon", &actions, nullptr, a.data(), environ) != 0) {
      std::perror("dbus-daemon");
      std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    char buffer[512];
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    close(fds[0]);
    address.assign(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    while (!address.empty() && address.back() == '\n') address.pop_back();
  }
  ~Bus() {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
};

bool executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

struct World {
  std::string root;
  std::string home, client, launcher, stamp, timedLauncher, ownWork;
  World() {
    char pattern[] = "/tmp/brackwell-bench-XXXXXX";
    root = mkdtemp(pattern);
    home = root + "/home";
    client = root + "/Bench.app";
    launcher = client + "/Contents/MacOS/Bench";
    stamp = root + "/stamps";
    std::string factory = home + "/Applications/Zephrane.app";
    fs::create_directories(factory + "/Contents/Resources");
    std::ofstream(factory + "/Contents/Info.plist")
        << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
           "<string>com.dulmex.Zephrane</string></dict></plist>";
    fs::copy_file(kBench + "/stamp_child", factory + "/Contents/Resources/Varnhold");
    fs::create_directories(client + "/Contents/MacOS");
    fs::copy_file(kBench + "/bench_launcher", launcher);
    timedLauncher = root + "/Timed.app/Contents/MacOS/Timed";
    ownWork = root + "/own-work";
    fs::create_directories(root + "/Timed.app/Contents/MacOS");
    fs::copy_file(kBench + "/bench_launcher_timed", timedLauncher);
  }
  ~World() { fs::remove_all(root); }
  std::string busAddress;
  std::vector<std::string> env(bool wait) const {
    std::vector<std::string> e{"HOME=" + home, "BENCH_STAMP=" + stamp};
    if (wait) e.push_back("BENCH_WAIT=1");
    if (!busAddress.empty()) e.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress);
    return e;
  }
  // Other applications beside the factory, each with a plausible Info.plist.
  void installOtherApplications(int count) {
    for (int i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "App%02d", i);
      std::string bundle = home + "/Applications/" + name + ".app";
      fs::create_directories(bundle + "/Contents/MacOS");
      std::ofstream info(bundle + "/Contents/Info.plist");
      info << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC "
              "\"-//Apple//DTD PLIST 1.0//EN\" "
              "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist "
              "version=\"1.0\">\n<dict>\n";
      auto entry = [&](const std::string& key, const std::string& value) {
        info << "\t<key>" << key << "</key>\n\t<string>" << value << "</string>\n";
      };
      entry("CFBundleIdentifier", std::string("com.example.") + name);
      entry("CFBundleName", name);
      entry("CFBundleDisplayName", std::string("Example ") + name);
      entry("CFBundleExecutable", name);
      entry("CFBundlePackageType", "APPL");
      entry("CFBundleShortVersionString", "1.2.3");
      entry("CFBundleVersion", "123");
      entry("LSMinimumSystemVersion", "11.0");
      entry("NSHumanReadableCopyright", "Copyright 2026 Example");
      info << "\t<key>CFBundleURLTypes</key>\n\t<array>\n\t\t<dict>\n"
              "\t\t\t<key>CFBundleURLSchemes</key>\n\t\t\t<array><string>"
           << name << "</string></array>\n\t\t</dict>\n\t</array>\n</dict>\n</plist>\n";
    }
  }
};

// The 1-minute load average now, as /proc/loadavg gives it.
std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one.empty() ? "?" : one;
}

// " [load 0.12 -> 0.15]": the load averages at the start and the end of a run.
std::string loadSpan(const std::string& atStart) {
  return " [load " + atStart + " -> " + loadAverage() + "]";
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// One whole-process run of `program argv`: spawn to reaped, in ms.
double wholeProcessMs(const World& w, const std::string& program,
                      const std::vector<std::string>& argv) {
  long long before = nowNs();
  pid_t pid = spawn(program, argv, w.env(false));
  waitpid(pid, nullptr, 0);
  return (nowNs() - before) / 1e6;
}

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

struct Usage {
  double cpuMs;
  long rssKb;
  long pssKb = 0;
  int threads = 0;
};

Usage usageOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::vector<std::string> f;
  for (std::string s; fields >> s;) f.push_back(s);
  double ticks = std::stod(f[11]) + std::stod(f[12]);  // utime, stime
  long rss = 0;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) rss = std::atol(line.c_str() + 6);
  }
  Usage usage{ticks * 1000.0 / sysconf(_SC_CLK_TCK), rss};
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(rollup, line);) {
    if (line.rfind("Pss:", 0) == 0) usage.pssKb = std::atol(line.c_str() + 4);
  }
  usage.threads = static_cast<int>(std::distance(
      fs::directory_iterator("/proc/" + std::to_string(pid) + "/task"), fs::directory_iterator{}));
  return usage;
}

// Starts `c` with a waiting child and gives its process id once the child runs.
pid_t startWaiting(const World& w, const Contender& c) {
  fs::remove(w.stamp);
  std::vector<std::string> env = w.env(true);
  pid_t pid = spawn(c.program, c.argv, env);
  while (readStamps(w.stamp).empty()) usleep(1000);
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 50, idleSeconds = 60;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--idle-seconds")) idleSeconds = std::atoi(argv[i + 1]);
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
      pids.push_back(startWaiting(w, all[i]));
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
    for (pid_t p : pids) {
      pid_t pid = 0;
      std::ifstream children("/proc/" + std::to_string(p) + "/task/" + std::to_string(p) +
                             "/children");
      if (children >> pid) kill(pid, SIGTERM);
      waitpid(p, nullptr, 0);
    }
    w.busAddress.clear();
  }

  std::string load = loadAverage();
  pid_t pid = startWaiting(w, contenders(w)[1]);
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
  return 0;
}
