#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "common/system_error.h"

namespace platform::file_writing {

/// mkdir -p: makes every missing folder of the absolute path `folder`, new
/// ones with mode 0700 (as the XDG rules ask). An existing non-folder along
/// the way fails; one at `folder` itself is left to the caller.
Result<void> makeFolders(const std::string& folder);

/// Writes a temporary file beside `path` with `mode`, flushes it to disk and
/// renames it over `path`, so that a reader (or a crash) sees the old file or
/// the new one; then flushes the folder so that the rename is kept too.
Result<void> replaceAtomically(const std::string& path, std::string_view bytes, mode_t mode);

}  // namespace platform::file_writing
