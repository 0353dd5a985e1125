#pragma once

#include <string>

#include "common/scoped_fd.h"
#include "common/system_error.h"

namespace platform {

/// An exclusive advisory lock (flock) on a folder, held until the object
/// goes. Every program that reads, changes and writes back the files below
/// the folder takes it first, so that two of them never interleave.
class FolderLock {
 public:
  /// Waits for the lock on `folder`, making the folder (and its parents) when missing.
  static Result<FolderLock> acquire(const std::string& folder);

 private:
  explicit FolderLock(ScopedFD fd) : fd_(std::move(fd)) {}
  ScopedFD fd_;
};

}  // namespace platform
