#pragma once

#include <chrono>
#include <functional>

namespace launcher::system {

/// Calls `handler` on the main queue at once and then every `interval`, with
/// no added slack, for the life of the process (a timerfd). False, with
/// errno set, when the timer could not be made: then nothing is called.
bool scheduleRepeatingTimer(std::chrono::nanoseconds interval, std::function<void()> handler);

}  // namespace launcher::system
