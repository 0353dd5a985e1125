#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "common/argument_vector.h"
#include "common/task.h"

extern char** environ;

namespace platform::task {

Result<void> runAndWait(const std::string& path, const std::vector<std::string>& arguments) {
  auto ended = runAndWaitForEnding(path, arguments, nullptr);
  if (!ended) return ended.error();
  return {};
}

Result<ProgramEnding> runAndWaitForEnding(const std::string& path,
                                          const std::vector<std::string>& arguments,
                                          const posix_spawnattr_t* attributes) {
  std::vector<std::string> texts{path};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  ArgumentVector argv(texts);

  pid_t pid = 0;
  int rc = posix_spawn(&pid, path.c_str(), nullptr, attributes, argv.data(), environ);
  if (rc != 0) return SystemError{"posix_spawn", rc};
  // A restart request may interrupt the wait; it goes on until the end.
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return ProgramEnding{};  // reaped elsewhere: nothing tells how it ended
  }
  if (WIFSIGNALED(status)) return ProgramEnding{0, WTERMSIG(status)};
  return ProgramEnding{WEXITSTATUS(status), 0};
}

}  // namespace platform::task
