#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/property_list.h"

// The rules by which a Finder extension's Info.plist names its application
// and the scheme its open action hands folders to: the extension reads them to
// configure itself, the registration to write what starts and offers it.

namespace common::extension_info {

inline constexpr std::string_view kDefaultAppDisplayName = "Terminal";

/// AppDisplayName when it is text (empty text too), else "Terminal".
std::string appDisplayName(const PlistDict& info);

/// The first URL scheme of the first URL type, as written; none unless
/// CFBundleURLTypes is a non-empty list of dictionaries whose first one has a
/// non-empty list of texts under CFBundleURLSchemes.
std::optional<std::string> urlScheme(const PlistDict& info);

/// "Open in " followed by the display name: the toolbar item's tool tip, and
/// the entry the file managers' actions offer.
std::string openInTitle(std::string_view appDisplayName);

}  // namespace common::extension_info
