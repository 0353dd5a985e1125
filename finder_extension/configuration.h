#pragma once

#include <optional>
#include <string>

#include "platform/property_list.h"

namespace finder_extension {

/// The five configuration values of the extension, defaults included.
struct Configuration {
  std::string appDisplayName = "Terminal";
  std::optional<std::string> urlScheme;
  std::optional<std::string> parentBundleIdentifier;
  std::optional<std::string> finderSyncIcon;  // absent or non-empty
  std::string finderSyncIconWeight = "regular";
  friend bool operator==(const Configuration&, const Configuration&) = default;
};

/// The configuration that the information dictionary `info` and the bundle
/// identifier give: each value replaces its default only where the
/// dictionary holds a usable value of the right kind.
Configuration configurationFromInfo(const platform::PlistDict& info,
                                    const std::optional<std::string>& bundleIdentifier);

/// "FinderSyncExtension config loaded - App: <name>, Scheme: <scheme|none>,
/// BundleID: <parent|unknown>, Icon: <icon|terminal>".
std::string configurationLogLine(const Configuration& configuration);

}  // namespace finder_extension
