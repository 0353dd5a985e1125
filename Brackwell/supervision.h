#pragma once

/// The SIGUSR1 handler: stores true into restartRequested and nothing else.
void restartSignalHandler(int signal);

namespace brackwell {

/// Supervises the child named by childPID. Never returns.
[[noreturn]] void superviseChild();

}  // namespace brackwell
