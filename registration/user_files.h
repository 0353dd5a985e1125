#pragma once

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/expected.h"
#include "common/folder_lock.h"
#include "common/log.h"
#include "common/problems.h"

// The user's files that registration reads: every read guarded (a FIFO, a
// device or an oversize file is refused, never waited on or read whole), under
// one lock for the whole run.

namespace registration {

/// The most bytes of a file the registration reads: a mimeapps.list, a
/// uca.xml or a desktop entry is a few kilobytes at most.
inline constexpr size_t kUserFileMaxBytes = size_t{1} << 20;

/// A file's text, none when there is no file; or the line why it cannot be read.
using TextOrFailure = common::Expected<std::optional<std::string>>;
/// Reads `path` through the guarded reader.
TextOrFailure readUserFile(const std::string& path);

/// How long a registration waits for the lock before it says so, and before
/// it gives up: a registration holds it for a fraction of a second, so even
/// two hundred started at once are through well within the bound.
inline constexpr std::chrono::milliseconds kLockNotice{1000};
inline constexpr std::chrono::milliseconds kLockBound{30000};

/// The line that says a registration waits for the lock on `folder`.
std::string lockWaitLine(const std::string& folder);
/// The problem of a registration that could not lock `folder` for `error`
/// (ETIMEDOUT: another held it past kLockBound).
std::string lockFailure(const std::string& folder, const common::SystemError& error);

/// `work()` done holding the lock on `folder`, and its result (Problems, or
/// a struct with its Problems in `problems`); when the lock cannot be had
/// within `bound` (lockWaitLine on standard error after `notice`), nothing
/// is done and the result holds only that problem. The tests alone pass
/// other bounds than the registration's own.
template <typename Work>
auto underFolderLock(const std::string& folder, Work work,
                     std::chrono::milliseconds notice = kLockNotice,
                     std::chrono::milliseconds bound = kLockBound) -> decltype(work()) {
  auto lock = common::FolderLock::acquireWithin(
      folder, notice, bound, [&] { common::writeToStandardError(lockWaitLine(folder) + "\n"); });
  if (lock) return work();
  common::Problems failure = common::Problems::of(lockFailure(folder, lock.error()));
  if constexpr (std::is_same_v<decltype(work()), common::Problems>) {
    return failure;
  } else {
    decltype(work()) result{};
    result.problems = std::move(failure);
    return result;
  }
}

}  // namespace registration
