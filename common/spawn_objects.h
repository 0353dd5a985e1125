#pragma once

#include <spawn.h>

namespace common {

/// Owns a posix_spawnattr_t: made when constructed, destroyed when it goes.
/// glibc's init only stores defaults: it cannot fail.
class SpawnAttributes {
 public:
  SpawnAttributes() { (void)posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { (void)posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  posix_spawnattr_t* get() { return &attributes_; }
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

/// Owns a posix_spawn_file_actions_t: made when constructed (ok() says
/// whether it was), destroyed when it goes.
class SpawnFileActions {
 public:
  SpawnFileActions() : ok_(posix_spawn_file_actions_init(&actions_) == 0) {}
  ~SpawnFileActions() {
    if (ok_) (void)posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;

  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
  bool ok_;
};

}  // namespace common
