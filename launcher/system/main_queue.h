#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>

#include "common/system_error.h"

namespace launcher::system::main_queue {

/// Calls `handler` on the main queue each time `fd` becomes readable, for as
/// long as the process lives. Fails when the watch could not be made. The
/// main queue is an sd-event loop serving one callback at a time.
[[nodiscard]] common::Result<void> watchReadable(int fd, std::function<void()> handler);

/// Calls `handler` on the main queue for each arrival of `signal`, with the
/// signal's code (si_code) and its sender's process id, for as long as the
/// process lives. The caller has blocked the signal in every thread before
/// (it is read from a signalfd). Fails when the watch could not be made.
[[nodiscard]] common::Result<void> watchSignal(int signal,
                                               std::function<void(int code, pid_t sender)> handler);

/// Calls `handler` once on the main queue, after the caller has returned.
void async(std::function<void()> handler);

/// Gives the main thread to the main queue, which serves one callback at a
/// time for the life of the process. Returns only when the loop fails (it
/// cannot wait or dispatch), with its error.
[[nodiscard]] common::SystemError runForever();

/// As runForever, and also calls `handler` between callbacks, at least every
/// `interval` and after each signal that interrupts the wait: the poll of a
/// process that could not make a timer. Returns, as runForever does, only
/// when the loop fails, without calling `handler` again.
[[nodiscard]] common::SystemError runForeverPolling(std::chrono::milliseconds interval,
                                                    std::function<void()> handler);

/// Whether the main queue is serving callbacks (runForever has been called).
bool isRunning();

}  // namespace launcher::system::main_queue
