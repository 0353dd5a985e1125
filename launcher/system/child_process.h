#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "common/scoped_fd.h"
#include "common/system_error.h"

namespace launcher::system {

/// A child of this process, held by a pidfd where one can be opened. The
/// child is never reaped, so its id keeps naming it for the life of this
/// process and signals can never reach another process.
class ChildProcess {
 public:
  /// Opens a pidfd for `pid`. A child that has already ended still gets one.
  explicit ChildProcess(pid_t pid);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  /// Calls `handler` on the main queue once the child has ended; at once
  /// when it ended before the watch existed. Fails when there is no pidfd
  /// to watch (pidfd_open failed) or the watch could not be made: the caller
  /// then polls hasEnded().
  [[nodiscard]] common::Result<void> watchExit(std::function<void()> handler);
  /// Whether the child has ended, without reaping it.
  bool hasEnded() const;
  /// Sends `signal` to the child; failures are ignored.
  void sendSignal(int signal) const;

 private:
  pid_t pid_;
  common::ScopedFD pidfd_;
  int pidfdError_ = 0;  // pidfd_open's errno, when it failed
};

}  // namespace launcher::system
