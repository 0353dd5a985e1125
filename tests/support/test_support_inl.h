/*
 * Polls a condition that is tested before the deadline, so it runs at least once, even with a zero
 * timeout.
 */
#pragma once

#include <thread>

namespace test_support {

template <typename F>
bool eventually(F condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace test_support
