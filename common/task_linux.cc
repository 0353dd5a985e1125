#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "common/argument_vector.h"
#include "common/scoped_fd.h"
#include "common/task.h"

extern char** environ;

namespace common::task {
namespace {

ProgramEnding endingOf(int status) {
  if (WIFSIGNALED(status)) return ProgramEnding{0, WTERMSIG(status)};
  return ProgramEnding{WEXITSTATUS(status), 0};
}

// Collects `pid`, waiting for as long as it runs.
Result<ProgramEnding> collect(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return SystemError{"waitpid", errno};
  }
  return endingOf(status);
}

// Waits until `pid` has ended or `left` has passed, whichever comes first:
// on its pidfd where there is one, else in short sleeps. A signal may cut
// the wait short; the caller looks again.
void awaitEnd(int pidfd, std::chrono::milliseconds left) {
  constexpr std::chrono::milliseconds kSleepStep{10};
  if (pidfd >= 0) {
    pollfd watched{pidfd, POLLIN, 0};
    (void)poll(&watched, 1, static_cast<int>(left.count()));
    return;
  }
  auto step = std::min(left, kSleepStep);
  timespec pause{0, static_cast<long>(std::chrono::nanoseconds(step).count())};
  (void)nanosleep(&pause, nullptr);
}

}  // namespace

Result<void> runAndWait(const std::string& path, const std::vector<std::string>& arguments) {
  auto started = start(path, arguments);
  if (!started) return started.error();
  auto ended = waitForEnding(started.value());
  if (!ended) return ended.error();
  return {};
}

Result<pid_t> start(const std::string& path, const std::vector<std::string>& arguments,
                    const Spawner& spawner) {
  std::vector<std::string> texts{path};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  ArgumentVector argv(texts);
  pid_t pid = 0;
  int rc = spawner ? spawner(pid, path.c_str(), argv.data(), environ)
                   : posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return SystemError{"posix_spawn", rc};
  return pid;
}

Result<ProgramEnding> waitForEnding(pid_t pid, std::optional<std::chrono::milliseconds> bound) {
  if (!bound) return collect(pid);
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + *bound;
  // The child is not collected before this wait does, so its id and pidfd
  // stay its own. Without a pidfd (too many open files) the wait sleeps.
  ScopedFD pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  for (;;) {
    int status = 0;
    pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) return endingOf(status);
    if (ended < 0 && errno != EINTR) return SystemError{"waitpid", errno};
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    awaitEnd(pidfd.get(), left);
  }
  // Still ours and not collected: the id cannot name another process.
  (void)kill(pid, SIGKILL);
  auto ended = collect(pid);
  // One that ended on its own just as the bound passed tells how.
  if (ended && ended.value().signal == SIGKILL) ended.value().outlivedBound = true;
  return ended;
}

}  // namespace common::task
