/*
 * Spawns programs with an exact argument vector and environment, times them with the monotonic
 * clock and reads their cost from /proc. A World builds a temporary folder tree, and its env()
 * describes that tree to the programs that wholeProcessMs and startWaiting spawn. The stamp file
 * links the two sides of a waiting run: startWaiting clears it and polls until a number appears,
 * after which the process can be measured until endWaiting ends its child and reaps it. A Bus's
 * address reaches those programs only through World's busAddress.
 */
#include "bench/whole_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

extern char** environ;

namespace fs = std::filesystem;

namespace bench {

long long nowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  // The long long factor keeps the product in 64 bits: 2 s and 5 ns give 2000000005.
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

std::vector<long long> readStamps(const std::string& path) {
  std::vector<long long> out;
  std::ifstream in(path);
  // Stops at the end or at the first text that is not a number, so "12 34 x" gives 12 and 34.
  for (long long v; in >> v;) out.push_back(v);
  return out;
}

// Both vectors are taken by value because posix_spawn wants mutable char pointers. The pointers in
// `a` and `e` lead into these copies, so the strings must stay unchanged until the spawn returns.
// `path` is not added to `argv`: the caller supplies element 0 itself.
pid_t spawn(const std::string& path, std::vector<std::string> argv, std::vector<std::string> env) {
  std::vector<char*> a, e;
  for (auto& s : argv) a.push_back(s.data());
  a.push_back(nullptr);
  for (auto& s : env) e.push_back(s.data());
  e.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Applies in the child only; the benchmark's own standard error stays open for perror.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawn(&pid, path.c_str(), &actions, nullptr, a.data(), e.data()) != 0) {
    std::perror("posix_spawn");
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

bool executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

Bus::Bus(const std::string& socketFolder) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Puts the pipe's write end at descriptor 3 in the child, where --print-address=3 writes.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  std::vector<std::string> argv{"dbus-daemon", "--session", "--nofork", "--print-address=3"};
  if (!socketFolder.empty()) argv.push_back("--address=unix:path=" + socketFolder + "/bus");
  std::vector<char*> a;
  for (auto& x : argv) a.push_back(x.data());
  a.push_back(nullptr);
  if (posix_spawnp(&pid, "dbus-daemon", &actions, nullptr, a.data(), environ) != 0) {
    std::perror("dbus-daemon");
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must go before the read: while it is open, a daemon that exits without
  // printing would never produce end of file.
  close(fds[1]);
  char buffer[512];
  // Blocks until the daemon prints its address, which also makes the constructor wait for its
  // start. A failed or empty read leaves `address` empty.
  ssize_t n = read(fds[0], buffer, sizeof buffer);
  close(fds[0]);
  address.assign(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  while (!address.empty() && address.back() == '\n') address.pop_back();
}

Bus::~Bus() {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

World::World() {
  // A writable array, since mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/brackwell-bench-XXXXXX";
  root = mkdtemp(pattern);
  home = root + "/home";
  client = root + "/Bench.app";
  launcher = client + "/Contents/MacOS/Bench";
  // Only a path is set here; readStamps gives nothing for it until a spawned program writes the
  // file.
  stamp = root + "/stamps";
  std::string factory = home + "/Applications/Zephrane.app";
  fs::create_directories(factory + "/Contents/Resources");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement.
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

World::~World() { fs::remove_all(root); }

std::vector<std::string> World::env(bool wait) const {
  // Nothing is inherited from the benchmark's own environment, so a variable such as PATH is
  // absent unless added here.
  std::vector<std::string> e{"HOME=" + home, "BENCH_STAMP=" + stamp};
  if (wait) e.push_back("BENCH_WAIT=1");
  if (!busAddress.empty()) e.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress);
  return e;
}

namespace {

// A bundle of an ordinary application called `name` at `bundle`.
void writeApplication(const std::string& bundle, const std::string& name) {
  fs::create_directories(bundle + "/Contents/MacOS");
  std::ofstream info(bundle + "/Contents/Info.plist");
  info << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC "
          "\"-//Apple//DTD PLIST 1.0//EN\" "
          "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist "
          "version=\"1.0\">\n<dict>\n";
  // Values are written without XML escaping, so they must not contain characters such as & or <.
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

// The desktop entry bundle-register writes for the bundle `bundle` of `identifier`.
void writeEntry(const std::string& applications, const std::string& identifier,
                const std::string& bundle) {
  fs::create_directories(applications);
  std::ofstream(applications + "/" + identifier + ".desktop")
      << "[Desktop Entry]\nType=Application\nName=" << identifier << "\nExec=" << bundle
      << "/Contents/MacOS/Client %u\nTryExec=" << bundle << "/Contents/MacOS/Client\n"
      << "X-Brackwell-Bundle=" << bundle << "\n";
}

}  // namespace

void World::installOtherApplications(int count) {
  for (int i = 0; i < count; ++i) {
    char name[32];
    // Pads to at least two digits: 7 gives App07, 100 gives App100.
    std::snprintf(name, sizeof name, "App%02d", i);
    writeApplication(home + "/Applications/" + name + ".app", name);
  }
}

void World::registerOtherClients(int count) {
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Client%04d", i);
    // Lies under `root` rather than `home`, so a search of ~/Applications does not meet it.
    std::string bundle = root + "/clients/" + name + ".app";
    writeApplication(bundle, name);
    writeEntry(home + "/.local/share/applications", std::string("com.example.") + name, bundle);
  }
}

void World::registerFactoryElsewhere() {
  std::string factory = root + "/elsewhere/Zephrane.app";
  fs::create_directories(root + "/elsewhere");
  // The target's parent must exist before the rename. Afterwards the old location is gone, so a
  // second call would throw.
  fs::rename(home + "/Applications/Zephrane.app", factory);
  writeEntry(home + "/.local/share/applications", "com.dulmex.Zephrane", factory);
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one.empty() ? "?" : one;
}

std::string loadSpan(const std::string& atStart) {
  // The second figure is read during this call, so call it when the run is over, with `atStart`
  // taken beforehand.
  return " [load " + atStart + " -> " + loadAverage() + "]";
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // With an even count this is the upper of the two middle values: 1, 2, 3, 4 gives 3. No values
  // give 0.
  return v.empty() ? 0 : v[v.size() / 2];
}

double wholeProcessMs(const World& w, const std::string& program,
                      const std::vector<std::string>& argv) {
  // The clock starts before the environment is built, so that small cost is part of the figure.
  long long before = nowNs();
  pid_t pid = spawn(program, argv, w.env(false));
  waitpid(pid, nullptr, 0);
  return (nowNs() - before) / 1e6;
}

Usage usageOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name in parentheses may itself hold spaces or ')', so splitting starts after the
  // last ')' and its space. f[0] is then field 3, the state, which makes f[11] and f[12] fields 14
  // and 15. `pid` must not be reaped yet: with an empty text, substr throws.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::vector<std::string> f;
  for (std::string s; fields >> s;) f.push_back(s);
  double ticks = std::stod(f[11]) + std::stod(f[12]);  // utime, stime
  long rss = 0;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) rss = std::atol(line.c_str() + 6);
  }
  // Ticks become milliseconds: 25 ticks at 100 a second are 250 ms.
  Usage usage{ticks * 1000.0 / sysconf(_SC_CLK_TCK), rss};
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(rollup, line);) {
    // When the file cannot be read, pssKb keeps its default of 0.
    if (line.rfind("Pss:", 0) == 0) usage.pssKb = std::atol(line.c_str() + 4);
  }
  // Each entry of the task folder is one thread.
  usage.threads = static_cast<int>(std::distance(
      fs::directory_iterator("/proc/" + std::to_string(pid) + "/task"), fs::directory_iterator{}));
  return usage;
}

pid_t startWaiting(const World& w, const std::string& program,
                   const std::vector<std::string>& argv) {
  // A stamp left by an earlier run would end the polling below at once, before the new child runs.
  fs::remove(w.stamp);
  pid_t pid = spawn(program, argv, w.env(true));
  while (readStamps(w.stamp).empty()) usleep(1000);
  return pid;
}

std::vector<std::string> sharedObjectsOf(pid_t pid) {
  std::set<std::string> objects;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    // The columns before the path hold no '/', so the first one starts it; anonymous mappings and
    // names such as [heap] have none and are skipped.
    size_t path = line.find('/');
    if (path == std::string::npos) continue;
    std::string file = line.substr(path);
    std::string name = fs::path(file).filename();
    // Tests the file name alone, so ".so" in a folder's name does not count. A library mapped in
    // several segments enters the set once.
    if (name.find(".so") != std::string::npos) objects.insert(file);
  }
  return {objects.begin(), objects.end()};
}

void endWaiting(pid_t pid) {
  pid_t child = 0;
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                         "/children");
  // Only the child is signalled; `pid` is expected to finish by itself once its child has gone,
  // and waitpid waits for that.
  if (children >> child) kill(child, SIGTERM);
  waitpid(pid, nullptr, 0);
}

}  // namespace bench
