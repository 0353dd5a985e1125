#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/extension_info.h"
#include "common/property_list.h"

namespace fernwatch {

inline constexpr std::string_view kDefaultAppDisplayName =
    common::extension_info::kDefaultAppDisplayName;
inline constexpr std::string_view kDefaultIconWeight = "regular";

/// The five configuration values of the extension, defaults included.
struct Configuration {
  std::string appDisplayName{kDefaultAppDisplayName};
  std::optional<std::string> urlScheme;
  std::optional<std::string> parentBundleIdentifier;
  std::optional<std::string> finderSyncIcon;  // absent or non-empty
  std::string finderSyncIconWeight{kDefaultIconWeight};
  friend bool operator==(const Configuration&, const Configuration&) = default;
};

/// The configuration that the information dictionary `info` and the bundle
/// identifier give: each value replaces its default only where the
/// dictionary holds a usable value of the right kind.
Configuration configurationFromInfo(const common::PlistDict& info,
                                    const std::optional<std::string>& bundleIdentifier);

/// "FinderSyncExtension config loaded - App: <name>, Scheme: <scheme|none>,
/// BundleID: <parent|unknown>, Icon: <icon|terminal>".
std::string configurationLogLine(const Configuration& configuration);

}  // namespace fernwatch
