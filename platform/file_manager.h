#pragma once

#include <string>

namespace platform {

/// The file tests of the platform's file manager. Each follows symbolic links.
namespace file_manager {

/// Whether anything exists at `path`.
bool fileExists(const std::string& path);
/// Whether anything exists at `path`; `isDirectory` tells whether it is a directory.
bool fileExists(const std::string& path, bool& isDirectory);
/// Whether `path` names a regular file that this process may execute.
bool isExecutableFile(const std::string& path);

}  // namespace file_manager
}  // namespace platform
