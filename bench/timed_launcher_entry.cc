// The launcher built for the benchmark alone: the same launcher, whose entry
// point notes when it enters main and whose posix_spawn (wrapped at link
// time, -Wl,--wrap=posix_spawn) notes when the child's spawn has returned.
// The time between the two, the launcher's own work before its child runs,
// is appended in nanoseconds, one line per start, to $BENCH_OWN_WORK.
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
    std::string line = std::to_string(nowNs() - enteredMain) + "\n";
    enteredMain = 0;  // the child's spawn only, not a restart's
    if (const char* file = std::getenv("BENCH_OWN_WORK")) {
      int fd = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (fd >= 0) {
        (void)!write(fd, line.data(), line.size());
        close(fd);
      }
    }
  }
  return result;
}

int main(int argc, char** argv) {
  enteredMain = nowNs();
  Brackwell::main(argc, argv, BENCH_RESTART_COMMAND);
}
