#pragma once

#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "common/folder_lock.h"
#include "common/log.h"
#include "common/problems.h"

// The user's files that registration reads and changes: every read guarded
// (a FIFO, a device or an oversize file is refused, never waited on or read
// whole), every change planned before any is made and made under one lock.

namespace registration {

/// The most bytes of a file the registration reads: a mimeapps.list, a
/// uca.xml or a desktop entry is a few kilobytes at most.
inline constexpr size_t kUserFileMaxBytes = size_t{1} << 20;

/// A file's text, none when there is no file; or the line why it cannot be read.
using TextOrFailure = std::variant<std::optional<std::string>, std::string>;
/// Reads `path` through the guarded reader.
TextOrFailure readUserFile(const std::string& path);

/// How long a registration waits for the lock before it says so, and before
/// it gives up: a registration holds it for a fraction of a second, so even
/// two hundred started at once are through well within the bound.
inline constexpr std::chrono::milliseconds kLockNotice{1000};
inline constexpr std::chrono::milliseconds kLockBound{30000};

/// The line that says a registration waits for the lock on `folder`.
std::string lockWaitLine(const std::string& folder);

/// `work()` done holding the lock on `folder`, and its result (Problems, or
/// a struct with its Problems in `problems`); when the lock cannot be had
/// within kLockBound (lockWaitLine on standard error after kLockNotice),
/// nothing is done and the result holds only that problem.
template <typename Work>
auto underFolderLock(const std::string& folder, Work work) -> decltype(work()) {
  auto lock = common::FolderLock::acquireWithin(
      folder, kLockNotice, kLockBound, [&] { common::writeErrorLine(lockWaitLine(folder)); });
  if (lock) return work();
  common::Problems failure = common::Problems::of(
      "cannot lock " + folder + ": " +
      (lock.error().errnum == ETIMEDOUT
           ? "another registration has held it for " + std::to_string(kLockBound.count() / 1000) +
                 " seconds; nothing was changed"
           : lock.error().description()));
  if constexpr (std::is_same_v<decltype(work()), common::Problems>) {
    return failure;
  } else {
    decltype(work()) result{};
    result.problems = std::move(failure);
    return result;
  }
}

/// One change to a file: its new contents, or none to remove it.
struct FileChange {
  std::string path;
  std::optional<std::string> contents;
  mode_t mode = 0644;  // for a new file; an existing one keeps its own
};

/// What one registration or removal changes, and the warnings it has for the user.
struct Plan {
  std::vector<FileChange> changes;
  std::vector<std::string> warnings;
  /// The URL schemes a registration makes the client handle.
  std::vector<std::string> schemes;
  /// The schemes left to other applications, each with the desktop file that keeps it.
  std::vector<std::pair<std::string, std::string>> schemesLeft;
  /// Folders that the registration made and that go once the changes leave
  /// them empty (a folder that still holds something stays).
  std::vector<std::string> foldersToRemove;
};

/// Whether `change` would change what is on disk: a file written with other
/// contents than it holds (or that is not there), a file removed that is there.
bool changesAnything(const FileChange& change);

/// Makes the changes in order. A removal takes the file itself away: a link
/// goes and the file it names stays. A write replaces the file atomically; a
/// link is written through (it stays a link) only when the file it resolves
/// to is a regular file inside one of `folders` (the data and configuration
/// folders written into), resolved; otherwise the link is left as it is with
/// one line in `warnings`. Stops at the first that fails, the one problem.
common::Problems applyChanges(const std::vector<FileChange>& changes,
                              const std::vector<std::string>& folders,
                              std::vector<std::string>& warnings);

/// The configuration folder whose lock every registration holds while it
/// reads and changes the user's files: ${XDG_CONFIG_HOME:-~/.config}.
std::string lockFolder();

}  // namespace registration
