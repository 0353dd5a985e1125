#pragma once

#include <optional>
#include <vector>

#include "common/absolute_path.h"

namespace fernwatch {

/// The root URLs of the mounted volumes: the root volume "/" first, then the
/// mounts in the mount table's order. With `skipHiddenVolumes` only those
/// that are shown to a user (removable media, user mounts) follow the root.
/// None when the mount table cannot be read.
std::optional<std::vector<common::AbsolutePath>> mountedVolumeURLs(bool skipHiddenVolumes);

}  // namespace fernwatch
