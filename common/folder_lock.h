#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "common/scoped_fd.h"
#include "common/system_error.h"

namespace common {

/// An exclusive advisory lock (flock) on a folder, held until the object
/// goes. Every program that reads, changes and writes back the files below
/// the folder takes it first, so that two of them never interleave.
class FolderLock {
 public:
  /// Waits at most `bound` for the lock on `folder`, making the folder (and
  /// its parents) when missing: once another has held it for `notice`,
  /// `waiting` is called (once); after `bound` it fails with ETIMEDOUT
  /// (call "flock").
  [[nodiscard]] static Result<FolderLock> acquireWithin(const std::string& folder,
                                                        std::chrono::milliseconds notice,
                                                        std::chrono::milliseconds bound,
                                                        const std::function<void()>& waiting);

 private:
  explicit FolderLock(ScopedFD fd) : fd_(std::move(fd)) {}
  ScopedFD fd_;
};

}  // namespace common
