// Whole-process figures of the launcher, each beside a reference measured in
// the same run:
//   start:   launcher start to child start, against a program that only
//            posix_spawns the same child;
//   idle:    the idle launcher's CPU time and resident memory over a period,
//            against its own sleeping child;
//   restart: SIGUSR1 to the restart command's start, against the poll interval.
// Usage: launcher_bench [--runs N] [--idle-seconds S]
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
  pid_t pid = 0;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, a.data(), e.data()) != 0) {
    std::perror("posix_spawn");
    std::exit(1);
  }
  return pid;
}

struct World {
  std::string root;
  std::string home, client, launcher, stamp;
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
  }
  ~World() { fs::remove_all(root); }
  std::vector<std::string> env(bool wait) const {
    std::vector<std::string> e{"HOME=" + home, "BENCH_STAMP=" + stamp};
    if (wait) e.push_back("BENCH_WAIT=1");
    return e;
  }
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Median start-to-child-start latency in ms of `program argv`.
double startLatency(const World& w, const std::string& program,
                    const std::vector<std::string>& argv, int runs) {
  std::vector<double> samples;
  for (int i = 0; i < runs; ++i) {
    fs::remove(w.stamp);
    long long before = nowNs();
    pid_t pid = spawn(program, argv, w.env(false));
    waitpid(pid, nullptr, 0);
    auto stamps = readStamps(w.stamp);
    if (!stamps.empty()) samples.push_back((stamps[0] - before) / 1e6);
  }
  return median(samples);
}

struct Usage {
  double cpuMs;
  long rssKb;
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
  return {ticks * 1000.0 / sysconf(_SC_CLK_TCK), rss};
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 50, idleSeconds = 60;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--idle-seconds")) idleSeconds = std::atoi(argv[i + 1]);
  }
  World w;

  double launcher = startLatency(w, w.launcher, {w.launcher}, runs);
  double reference = startLatency(w, kBench + "/spawn_reference",
                                  {"spawn_reference", kBench + "/stamp_child"}, runs);
  std::printf("start to child start (median of %d): launcher %.2f ms, reference %.2f ms\n", runs,
              launcher, reference);

  fs::remove(w.stamp);
  pid_t pid = spawn(w.launcher, {w.launcher}, w.env(true));
  while (readStamps(w.stamp).empty()) usleep(1000);
  pid_t child = 0;
  {
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                           "/children");
    children >> child;
  }
  Usage l0 = usageOf(pid), c0 = usageOf(child);
  std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
  Usage l1 = usageOf(pid), c1 = usageOf(child);
  std::printf(
      "idle over %d s: launcher %.1f ms CPU, %ld kB resident; "
      "reference (its sleeping child) %.1f ms CPU, %ld kB resident\n",
      idleSeconds, l1.cpuMs - l0.cpuMs, l1.rssKb, c1.cpuMs - c0.cpuMs, c1.rssKb);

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
      "reference: poll interval 100 ms\n",
      restart.size(), median(restart), restart.empty() ? 0 : restart.back());
  return 0;
}
