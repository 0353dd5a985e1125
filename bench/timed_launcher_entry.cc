// The launcher built for the benchmark alone: the same launcher, whose entry
// point notes when it enters main and whose posix_spawn (wrapped at link
// time, -Wl,--wrap=posix_spawn) notes when the child's spawn has returned.
// The time between the two, the launcher's own work before its child runs,
// is appended in nanoseconds, one line per start, to $BENCH_OWN_WORK; the
// two moments themselves (CLOCK_MONOTONIC, nanoseconds), as one line
// "<main> <spawn returned>", to $BENCH_LAUNCHER_STAMPS.
#include <fcntl.h>
#include <spawn.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "launcher/brackwell.h"

namespace {

long long enteredMain = 0;

long long nowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// Appends `line` to the file named by the environment variable `variable`, if set.
void appendLine(const char* variable, const std::string& line) {
  const char* file = std::getenv(variable);
  if (!file) return;
  int fd = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) {
    (void)!write(fd, line.data(), line.size());
    close(fd);
  }
}

}  // namespace

extern "C" int __real_posix_spawn(pid_t* pid, const char* path,
                                  const posix_spawn_file_actions_t* actions,
                                  const posix_spawnattr_t* attributes, char* const argv[],
                                  char* const envp[]);

extern "C" int __wrap_posix_spawn(pid_t* pid, const char* path,
                                  const posix_spawn_file_actions_t* actions,
                                  const posix_spawnattr_t* attributes, char* const argv[],
                                  char* const envp[]) {
  int result = __real_posix_spawn(pid, path, actions, attributes, argv, envp);
  if (enteredMain != 0) {
    long long spawned = nowNs();
    appendLine("BENCH_OWN_WORK", std::to_string(spawned - enteredMain) + "\n");
    appendLine("BENCH_LAUNCHER_STAMPS",
               std::to_string(enteredMain) + " " + std::to_string(spawned) + "\n");
    enteredMain = 0;  // the child's spawn only, not a restart's
  }
  return result;
}

int main(int argc, char** argv) {
  enteredMain = nowNs();
  Brackwell::main(argc, argv, BENCH_RESTART_COMMAND);
}
