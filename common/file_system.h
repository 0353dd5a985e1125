#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/absolute_path.h"

namespace common {

/// The file system: file tests (each follows symbolic links) and the home
/// directory.
namespace file_system {

/// Whether anything exists at `path`.
bool fileExists(const std::string& path);
/// Whether anything exists at `path`; `isDirectory` tells whether it is a directory.
bool fileExists(const std::string& path, bool& isDirectory);
/// Whether `path` names a directory.
bool isDirectory(const std::string& path);
/// Whether `path` names a regular file that this process may execute.
bool isExecutableFile(const std::string& path);
/// `path` with its links, "." and ".." resolved (realpath); `path` itself when
/// it cannot be resolved.
std::string canonicalPath(const std::string& path);

/// The home directory of this process's user (NSHomeDirectory): $HOME, or
/// the password database's entry when HOME is unset or empty.
std::string homeDirectory();

}  // namespace file_system
}  // namespace common
