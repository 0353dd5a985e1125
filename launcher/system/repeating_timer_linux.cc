#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "common/scoped_fd.h"
#include "launcher/system/main_queue.h"
#include "launcher/system/repeating_timer.h"

namespace launcher::system {

common::Result<void> scheduleRepeatingTimer(std::chrono::nanoseconds interval,
                                            std::function<void()> handler) {
  common::ScopedFD owned(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
  if (!owned.isValid()) return common::SystemError{"timerfd_create", errno};
  int fd = owned.get();
  itimerspec schedule{};
  schedule.it_value.tv_nsec = 1;  // the first expiry is now
  schedule.it_interval.tv_sec = static_cast<time_t>(interval.count() / 1'000'000'000);
  schedule.it_interval.tv_nsec = static_cast<long>(interval.count() % 1'000'000'000);
  if (timerfd_settime(fd, 0, &schedule, nullptr) != 0) {
    return common::SystemError{"timerfd_settime", errno};
  }
  common::Result<void> watched = main_queue::watchReadable(fd, [fd, handler = std::move(handler)] {
    uint64_t expirations = 0;
    // Ticks missed while the queue was busy collapse into one call.
    if (read(fd, &expirations, sizeof expirations) != sizeof expirations) return;
    handler();
  });
  // The watch holds the descriptor from now on; else its failure is the one to report.
  if (watched) (void)owned.release();
  return watched;
}

}  // namespace launcher::system
