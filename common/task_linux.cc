#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "common/argument_vector.h"
#include "common/task.h"

extern char** environ;

namespace platform::task {

Result<void> runAndWait(const std::string& path, const std::vector<std::string>& arguments) {
  std::vector<std::string> texts{path};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  ArgumentVector argv(texts);

  pid_t pid = 0;
  int rc = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return SystemError{"posix_spawn", rc};
  // A restart request may interrupt the wait; it goes on until the end.
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return {};
}

}  // namespace platform::task
