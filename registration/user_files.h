#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "common/folder_lock.h"
#include "common/problems.h"

// The user's files that registration reads and changes: every read guarded
// (a FIFO, a device or an oversize file is refused, never waited on or read
// whole), every change planned before any is made and made under one lock.

namespace platform::registration {

/// The most bytes of a file the registration reads: a mimeapps.list, a
/// uca.xml or a desktop entry is a few kilobytes at most.
inline constexpr size_t kUserFileMaxBytes = size_t{1} << 20;

/// A file's text, none when there is no file; or the line why it cannot be read.
using TextOrFailure = std::variant<std::optional<std::string>, std::string>;
/// Reads `path` through the guarded reader.
TextOrFailure readUserFile(const std::string& path);

/// `work()` done holding the lock on `folder`, and its result (Problems, or
/// a struct with its Problems in `problems`); when the lock cannot be had,
/// nothing is done and the result holds only that problem.
template <typename Work>
auto underFolderLock(const std::string& folder, Work work) -> decltype(work()) {
  auto lock = FolderLock::acquire(folder);
  if (lock) return work();
  Problems failure = Problems::of("cannot lock " + folder + ": " + lock.error().description());
  if constexpr (std::is_same_v<decltype(work()), Problems>) {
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
};

/// Whether `change` would change what is on disk: a file written with other
/// contents than it holds (or that is not there), a file removed that is there.
bool changesAnything(const FileChange& change);

/// Makes the changes in order: contents written to a temporary file and
/// renamed over the file a link names (the link stays), removals unlinked (a
/// link's target is emptied instead). Stops at the first that fails, the one problem.
Problems applyChanges(const std::vector<FileChange>& changes);

/// The configuration folder whose lock every registration holds while it
/// reads and changes the user's files: ${XDG_CONFIG_HOME:-~/.config}.
std::string lockFolder();

}  // namespace platform::registration
