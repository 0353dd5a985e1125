/*
 * Defines the restart flag and the launcher state, built on first use.
 */
#include "launcher/launcher_state.h"

std::atomic<bool> restartRequested{false};

LauncherState& launcherState() {
  static LauncherState state;
  return state;
}
