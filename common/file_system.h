#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/absolute_path.h"

namespace common {

/// The file system: file tests (each follows symbolic links), the home
/// directory and the mounted volumes.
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

/// The root URLs of the mounted volumes: the root volume "/" first, then the
/// mounts in the mount table's order. With `skipHiddenVolumes` only those
/// that are shown to a user (removable media, user mounts) follow the root.
/// None when the mount table cannot be read.
std::optional<std::vector<AbsolutePath>> mountedVolumeURLs(bool skipHiddenVolumes);

}  // namespace file_system
}  // namespace common
