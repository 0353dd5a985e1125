#pragma once

#include <signal.h>
#include <spawn.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/spawn_objects.h"

namespace launcher {

/// The signals by which a session ends a client: once the child runs, the
/// launcher passes them on to it instead of ending.
inline constexpr int kForwardedSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

/// The SigIgn mask of a /proc/<pid>/status text (bit N-1 for signal N);
/// none when the text has no such line.
std::optional<uint64_t> ignoredSignalMask(std::string_view status);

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
/// or reset meanwhile, SIGCHLD included: the launcher gives SIGCHLD its
/// default for itself, and the program gets it ignored again when the
/// launcher was started with it ignored.
class SpawnAsStarted {
 public:
  SpawnAsStarted();
  SpawnAsStarted(const SpawnAsStarted&) = delete;
  SpawnAsStarted& operator=(const SpawnAsStarted&) = delete;

  /// Starts the program at `path` as posix_spawn does: its id into `pid`,
  /// 0 or the error number (also when it could not be executed).
  int spawn(pid_t& pid, const char* path, char* const argv[], char* const envp[]) const;

 private:
  // posix_spawn can reset a disposition but cannot ignore one: with SIGCHLD
  // to be ignored, the program is started by fork and exec instead. The
  // launcher's own SIGCHLD never changes, so the kernel never collects a
  // child of the launcher that ends meanwhile.
  int spawnIgnoringChildSignal(pid_t& pid, const char* path, char* const argv[],
                               char* const envp[]) const;

  common::SpawnAttributes attributes_;
  sigset_t reset_;
  bool childSignalIgnored_ = false;
};

}  // namespace launcher
