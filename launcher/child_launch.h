#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/absolute_path.h"
#include "common/bundle.h"

namespace launcher {

inline constexpr std::string_view kBundlePathPrefix = "--bundle-path=";
inline constexpr std::string_view kBundleIdentifierPrefix = "__CFBundleIdentifier=";
inline constexpr std::string_view kFallbackBundleIdentifier = "com.zephrane.app";

/// The client bundle of a launcher started as `element0`: the executable's
/// file URL, its "." and ".." segments removed, less three components,
/// never compared with any name.
common::AbsolutePath deriveClientBundle(std::string_view element0);

/// The client's bundle identifier, or the fallback when there is no bundle or no identifier.
std::string clientBundleIdentifier(const std::optional<common::Bundle>& bundle);

/// The child's argument list: the executable's path, "--bundle-path=" and the
/// bundle path, then the launcher's own arguments from element 1 on.
std::vector<std::string> childArguments(const std::vector<std::string>& launcherArguments,
                                        const std::string& executablePath,
                                        const std::string& bundlePath);

/// The child's environment: every entry of `environment` (up to its null
/// pointer) but those beginning "__CFBundleIdentifier=", then the new entry.
std::vector<std::string> childEnvironment(const char* const* environment,
                                          std::string_view bundleIdentifier);

/// The perror-form line for a failed spawn with error number `error`.
std::string spawnFailureLine(int error);

}  // namespace launcher
