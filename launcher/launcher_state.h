#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "launcher/system/child_process.h"

/// What the launcher learns at its start and keeps to its end: filled by
/// Brackwell::main and launchAsSupervisor, read by the supervisor and
/// performRestartSync. Only the main thread touches it.
struct LauncherState {
  /// The launcher's argument vector, element 0 included, as main received it.
  std::vector<std::string> arguments;
  /// The client bundle's path, derived from element 0.
  std::string appBundlePath;
  /// The restart command's absolute path, fixed when the project was
  /// configured and handed in by the executable's entry point.
  std::string restartCommandPath;
  /// The child, held by a pidfd for the life of the process; empty until the
  /// spawn succeeds.
  std::optional<launcher::system::ChildProcess> child;

  /// The child's process id; 0 until the spawn succeeds.
  int32_t childPID() const { return child ? static_cast<int32_t>(child->pid()) : 0; }
};

/// The one launcher state, filled by Brackwell::main.
LauncherState& launcherState();

/// Set to true by restartSignalHandler only; cleared by the restart procedure
/// before it runs the restart command, so that a request arriving during a
/// failed attempt is not lost. Read by the restart poll.
extern std::atomic<bool> restartRequested;
static_assert(std::atomic<bool>::is_always_lock_free,
              "the restart flag is written in a signal handler");
