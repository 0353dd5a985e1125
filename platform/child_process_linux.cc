#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>

#include "platform/child_process.h"
#include "platform/main_queue.h"

namespace platform {

ChildProcess::ChildProcess(pid_t pid)
    : pid_(pid), pidfd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {}

ChildProcess::~ChildProcess() {
  if (pidfd_ >= 0) close(pidfd_);
}

void ChildProcess::watchExit(std::function<void()> handler) {
  if (pidfd_ >= 0) {
    main_queue::watchReadable(pidfd_, std::move(handler));
    return;
  }
  // No pidfd: the child was already gone when it was asked for. Report the
  // end as soon as the main queue is served.
  main_queue::async(std::move(handler));
}

void ChildProcess::sendSignal(int signal) const {
  if (pidfd_ >= 0) {
    syscall(SYS_pidfd_send_signal, pidfd_, signal, nullptr, 0);
  }
}

}  // namespace platform
