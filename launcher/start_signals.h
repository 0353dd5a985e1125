#pragma once

#include <signal.h>
#include <spawn.h>

namespace brackwell {

/// The signals by which a session ends a client: once the child runs, the
/// launcher passes them on to it instead of ending.
inline constexpr int kForwardedSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

/// Notes the signal mask and the signals ignored that the process was
/// started with, for what the launcher starts to begin with the same; then
/// ignores SIGPIPE. First thing at start-up.
void recordStartSignalDispositions();

/// The forwarded signals that the launcher was started with neither blocked
/// nor ignored: those it blocks and reads through its loop once the child
/// is spawned. A signal blocked or ignored at start keeps that effect.
sigset_t signalsToForward();

/// Spawn attributes that start a program with the signal mask and the
/// dispositions that the launcher itself was started with, whatever the
/// launcher blocked or caught meanwhile.
class StartSignalAttributes {
 public:
  StartSignalAttributes();
  ~StartSignalAttributes();
  StartSignalAttributes(const StartSignalAttributes&) = delete;
  StartSignalAttributes& operator=(const StartSignalAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

}  // namespace brackwell
