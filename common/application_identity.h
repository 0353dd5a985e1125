#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/bundle.h"

namespace common {

/// How an application names itself to the desktop (the notification
/// service, a desktop entry), as worked out from its bundle.
struct ApplicationIdentity {
  /// CFBundleDisplayName, else CFBundleName, else the bundle's file name less ".app".
  std::string name;
  /// CFBundleIdentifier, else the fallback the caller gives.
  std::string desktopEntry;
  friend bool operator==(const ApplicationIdentity&, const ApplicationIdentity&) = default;
};

/// The identity of the application whose bundle lies at `bundleURL`
/// (`bundle` is what was read there, none when nothing was), with
/// `fallbackIdentifier` for a bundle without an identifier. Both parts are
/// valid UTF-8 (invalid sequences replaced).
ApplicationIdentity applicationIdentity(const AbsolutePath& bundleURL,
                                        const std::optional<Bundle>& bundle,
                                        std::string_view fallbackIdentifier);

}  // namespace common
