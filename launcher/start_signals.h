#pragma once

#include <signal.h>
#include <spawn.h>

namespace launcher {

/// The signals by which a session ends a client: once the child runs, the
/// launcher passes them on to it instead of ending.
inline constexpr int kForwardedSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

/// Notes the signal mask and the signals ignored that the process was
/// started with, for what the launcher starts to begin with the same; then
/// ignores SIGPIPE and gives SIGCHLD its default action, so that the
/// launcher collects the restart command itself. First thing at start-up.
void recordStartSignalDispositions();

/// The forwarded signals that the launcher was started with neither blocked
/// nor ignored: those it blocks and reads through its loop once the child
/// is spawned. A signal blocked or ignored at start keeps that effect.
sigset_t signalsToForward();

/// What starts a program with the signal mask and the dispositions that the
/// launcher itself was started with, whatever the launcher blocked, caught
/// or reset meanwhile: spawn attributes, and, for as long as the object
/// lives, SIGCHLD ignored again when the launcher was started with it
/// ignored (a spawn can reset a disposition but cannot ignore one). Hold it
/// for the spawn alone: while SIGCHLD is ignored, the kernel collects the
/// launcher's children that end.
class SpawnAsStarted {
 public:
  SpawnAsStarted();
  ~SpawnAsStarted();
  SpawnAsStarted(const SpawnAsStarted&) = delete;
  SpawnAsStarted& operator=(const SpawnAsStarted&) = delete;
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
  bool childSignalIgnored_ = false;
};

}  // namespace launcher
