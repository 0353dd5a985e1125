#include <glib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <memory>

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
  auto* owned = new std::function<void()>(std::move(handler));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void ChildProcess::sendSignal(int signal) const {
  if (pidfd_ >= 0) {
    syscall(SYS_pidfd_send_signal, pidfd_, signal, nullptr, 0);
  }
}

}  // namespace platform
