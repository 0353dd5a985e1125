// Appends "<CLOCK_MONOTONIC ns>\n" to $BENCH_STAMP when it starts; then
// waits for a signal when $BENCH_WAIT is set, or ends. Run as the restart
// command ("-n BUNDLE") it always ends.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::string line = std::to_string(now.tv_sec * 1000000000LL + now.tv_nsec) + "\n";
  if (const char* path = std::getenv("BENCH_STAMP")) {
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
      (void)!write(fd, line.data(), line.size());
      close(fd);
    }
  }
  bool restartCommand = argc > 1 && std::strcmp(argv[1], "-n") == 0;
  if (std::getenv("BENCH_WAIT") && !restartCommand) pause();
  return 0;
}
