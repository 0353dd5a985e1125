#pragma once

#include <chrono>
#include <functional>

#include "common/system_error.h"

namespace launcher::system {

/// Calls `handler` on the main queue at once and then every `interval`, with
/// no added slack, for the life of the process (a timerfd). Fails when the
/// timer could not be made: then nothing is called.
[[nodiscard]] common::Result<void> scheduleRepeatingTimer(std::chrono::nanoseconds interval,
                                                          std::function<void()> handler);

}  // namespace launcher::system
