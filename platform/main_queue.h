#pragma once

#include <functional>

namespace platform::main_queue {

/// Calls `handler` on the main queue each time `fd` becomes readable, for as
/// long as the process lives. The main queue is GLib's default main context.
void watchReadable(int fd, std::function<void()> handler);

/// Calls `handler` once on the main queue, after the caller has returned.
void async(std::function<void()> handler);

/// Gives the main thread to the main queue, which serves one callback at a
/// time for the life of the process. Never returns.
[[noreturn]] void runForever();

}  // namespace platform::main_queue
