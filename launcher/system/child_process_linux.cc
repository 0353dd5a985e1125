#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "launcher/system/child_process.h"
#include "launcher/system/main_queue.h"

namespace launcher::system {

ChildProcess::ChildProcess(pid_t pid)
    : pid_(pid), pidfd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {
  if (!pidfd_.isValid()) pidfdError_ = errno;
}

common::Result<void> ChildProcess::watchExit(std::function<void()> handler) {
  if (!pidfd_.isValid()) return common::SystemError{"pidfd_open", pidfdError_};
  return main_queue::watchReadable(pidfd_.get(), std::move(handler));
}

bool ChildProcess::hasEnded() const {
  siginfo_t info{};
  // WNOWAIT leaves the child a zombie: its id stays taken.
  for (;;) {
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
      return info.si_pid == pid_;
    }
    if (errno != EINTR) return true;  // no such child of ours: nothing left to supervise
  }
}

void ChildProcess::sendSignal(int signal) const {
  if (pidfd_.isValid()) {
    // A child that has already ended takes no signal, and that is all this can fail on.
    (void)syscall(SYS_pidfd_send_signal, pidfd_.get(), signal, nullptr, 0);
  } else if (!hasEnded()) {
    // The launcher never collects the child, so while it runs its id cannot
    // name another process. One that has ended takes no signal, and one that
    // is no child of the launcher's any more may have had its id reused:
    // neither is sent anything. Between the look and the kill the child can
    // only become a zombie, which the kill cannot harm.
    (void)kill(pid_, signal);
  }
}

}  // namespace launcher::system
