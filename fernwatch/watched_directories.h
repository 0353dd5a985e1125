#pragma once

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/absolute_path.h"

namespace fernwatch {

/// The system-wide directories watched where something exists at them, in order.
inline constexpr std::array<std::string_view, 6> kFixedDirectories{
    "/Users", "/Applications", "/opt", "/usr/local", "/tmp", "/var"};

/// The watched-directory set: the home directory always, each fixed
/// directory for which `exists` holds, and the mounted volumes when there is
/// a list of them. Equal URLs count once.
std::set<common::AbsolutePath> watchedDirectorySet(
    const std::string& homeDirectory, const std::function<bool(const std::string&)>& exists,
    const std::optional<std::vector<common::AbsolutePath>>& mountedVolumes);

/// "Watching directories: [" + each URL's text, separated by ", " + "]".
std::string watchingDirectoriesLine(const std::set<common::AbsolutePath>& directories);

}  // namespace fernwatch
