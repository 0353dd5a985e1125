#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "common/system_error.h"

namespace common::file_writing {

/// mkdir -p: makes every missing folder of the absolute path `folder`, new
/// ones with `mode` (0700 as the XDG rules ask of a user's; every user reads
/// the system's, 0755). An existing non-folder along the way fails; one at
/// `folder` itself is left to the caller.
[[nodiscard]] Result<void> makeFolders(const std::string& folder, mode_t mode = 0700);

/// Writes a temporary file beside `path` with `mode`, flushes it to disk and
/// renames it over `path`, so that a reader (or a crash) sees the old file or
/// the new one; then flushes the folder so that the rename is kept too.
[[nodiscard]] Result<void> replaceAtomically(const std::string& path, std::string_view bytes,
                                             mode_t mode);

/// The file that `path` stands for once the symbolic links at its end are
/// followed (also a link to a file not made yet); `path` itself when it is no
/// link. At most 40 links are followed.
std::string linkTarget(const std::string& path);

/// replaceAtomically at linkTarget(path): a file kept as a link elsewhere (as
/// dotfile managers keep them) stays a link and the file it names is replaced,
/// keeping that file's permission bits (`mode` for a new file). The target's
/// folder is made when missing.
[[nodiscard]] Result<void> replaceThroughLinks(const std::string& path, std::string_view bytes,
                                               mode_t mode);

}  // namespace common::file_writing
