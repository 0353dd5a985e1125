#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/scoped_fd.h"
#include "common/system_error.h"

// The temporary files registration writes beside the files it replaces:
// ".<name>.<pid>.XXXXXX", a name no watcher reads and that says which run
// made it, so that a later run can tell what a killed one left.

namespace registration {

/// What a temporary file's name says: the file it was to replace, and the
/// run that made it (none for the ".<name>.XXXXXX" of earlier versions).
struct TemporaryName {
  std::string target;
  std::optional<pid_t> pid;
  friend bool operator==(const TemporaryName&, const TemporaryName&) = default;
};
/// The temporary file's name for `target` made by process `pid`, before its
/// six random characters ("XXXXXX" for mkostemp).
std::string temporaryNameFor(std::string_view target, pid_t pid);
/// What `fileName` says as a temporary file's name; none when it is no such name.
std::optional<TemporaryName> parseTemporaryName(std::string_view fileName);

/// A new temporary file for `name` in the open folder `folder`, made with
/// O_EXCL and O_NOFOLLOW (mode 0600): its name in the folder and its descriptor.
common::Result<std::pair<std::string, common::ScopedFD>> temporaryFileIn(int folder,
                                                                         std::string_view name);

/// One folder registration writes into, and which files of it are its own.
struct WrittenFolder {
  std::string path;
  /// The names it writes there: an exact name, or ".ext" for any name ending so.
  std::vector<std::string> names;
};
/// Removes from each folder the temporary files of names registration writes
/// there whose run has ended or that are older than `maxAgeSeconds`; to be
/// called holding the registration's lock. A file that cannot be removed stays.
void removeStaleTemporaryFiles(const std::vector<WrittenFolder>& folders, long maxAgeSeconds = 60);
/// The same in the open folder `folder` for the names `names`.
void removeStaleTemporaryFilesIn(int folder, const std::vector<std::string>& names,
                                 long maxAgeSeconds = 60);

}  // namespace registration
