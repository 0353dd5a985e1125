// What the whole-process benchmarks share: spawning and timing programs, a
// private session bus, the launcher's world (a home with the factory and a
// client bundle around the bench launcher), the load averages printed with
// every figure, and a process's usage read from /proc.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

/// The folder of the benchmark programs (build/bench).
inline const std::string kBench = BENCH_DIR;

long long nowNs();

/// The numbers in a file of one number a line (stamps); none when it is absent.
std::vector<long long> readStamps(const std::string& path);

/// posix_spawns `path` with exactly `argv` and `env`, its standard error to
/// /dev/null (tini warns there when it is not process 1); ends the benchmark
/// when the spawn fails.
pid_t spawn(const std::string& path, std::vector<std::string> argv, std::vector<std::string> env);

bool executable(const std::string& path);

/// A private session bus (dbus-daemon with the session configuration),
/// ended on destruction. Given a folder, it listens on a socket of its own
/// there; otherwise where the session configuration says.
struct Bus {
  explicit Bus(const std::string& socketFolder = {});
  ~Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;
  pid_t pid = -1;
  std::string address;
};

/// A temporary home whose ~/Applications holds the factory (its Varnhold is
/// stamp_child), a client bundle Bench.app whose executable is the bench
/// launcher, and Timed.app around bench_launcher_timed; removed on destruction.
struct World {
  World();
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;
  std::string root;
  std::string home, client, launcher, stamp, timedLauncher, ownWork;
  std::string busAddress;
  /// HOME and BENCH_STAMP; BENCH_WAIT when the child is to wait; the bus's
  /// address when there is one.
  std::vector<std::string> env(bool wait) const;
  /// Other applications beside the factory, each with a plausible Info.plist.
  void installOtherApplications(int count);
  /// Other clients registered as bundle-register registers them: each a
  /// bundle outside the application folders and its marked desktop entry in
  /// the user's applications folder.
  void registerOtherClients(int count);
  /// Moves the factory out of the application folders and registers it there.
  void registerFactoryElsewhere();
};

/// The 1-minute load average now, as /proc/loadavg gives it.
std::string loadAverage();

/// " [load 0.12 -> 0.15]": the load averages at the start and the end of a run.
std::string loadSpan(const std::string& atStart);

double median(std::vector<double> v);

/// One whole-process run of `program argv` in `w`'s environment: spawn to reaped, in ms.
double wholeProcessMs(const World& w, const std::string& program,
                      const std::vector<std::string>& argv);

struct Usage {
  double cpuMs;
  long rssKb;
  long pssKb = 0;
  int threads = 0;
};

/// CPU time so far, resident and proportional memory, and threads of `pid`.
Usage usageOf(pid_t pid);

/// Starts `program argv` with a waiting child (stamp_child with BENCH_WAIT)
/// and gives its process id once the child runs.
pid_t startWaiting(const World& w, const std::string& program,
                   const std::vector<std::string>& argv);

/// The distinct shared objects (paths of mapped files containing ".so")
/// that `pid` maps, sorted.
std::vector<std::string> sharedObjectsOf(pid_t pid);

/// Ends the waiting child of `pid` (its first child) and reaps `pid`.
void endWaiting(pid_t pid);

}  // namespace bench
