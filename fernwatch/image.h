#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "fernwatch/font.h"

namespace platform {

/// A symbol configuration (NSImageSymbolConfiguration): point size and weight.
struct NSImageSymbolConfiguration {
  double pointSize = 0;
  NSFontWeight weight = NSFontWeightRegular;

  static NSImageSymbolConfiguration configurationWithPointSize(double pointSize,
                                                               NSFontWeight weight) {
    return {pointSize, weight};
  }
  friend bool operator==(const NSImageSymbolConfiguration&,
                         const NSImageSymbolConfiguration&) = default;
};

/// An image of a system symbol. Without a configuration it is drawn at the
/// symbol's default size and weight.
struct NSImage {
  std::string symbolName;
  std::optional<std::string> accessibilityDescription;
  std::optional<NSImageSymbolConfiguration> symbolConfiguration;

  /// The image of the named system symbol, or none when the platform knows no
  /// symbol of that name (the names are those of the shipped symbol catalog).
  static std::optional<NSImage> imageWithSystemSymbolName(
      std::string_view name, std::optional<std::string> accessibilityDescription);
  /// A copy of this image with `configuration` applied.
  std::optional<NSImage> imageWithSymbolConfiguration(
      const NSImageSymbolConfiguration& configuration) const;

  friend bool operator==(const NSImage&, const NSImage&) = default;
};

/// Whether the symbol catalog holds `name` (exact, case-sensitive).
bool isKnownSystemSymbol(std::string_view name);

}  // namespace platform
