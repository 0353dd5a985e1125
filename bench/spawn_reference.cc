// The reference for the launcher's start: a program that only posix_spawns
// its first argument with the same environment and waits for it.
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[1], nullptr, nullptr, argv + 1, environ) != 0) return 1;
  waitpid(pid, nullptr, 0);
  return 0;
}
