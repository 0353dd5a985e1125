#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "fernwatch/font.h"

namespace fernwatch {

/// How a symbol is drawn: its point size and weight.
struct SymbolConfiguration {
  double pointSize = 0;
  FontWeight weight = font_weight::regular;

  static SymbolConfiguration withPointSize(double pointSize, FontWeight weight) {
    return {pointSize, weight};
  }
  friend bool operator==(const SymbolConfiguration&, const SymbolConfiguration&) = default;
};

/// An image of a system symbol. Without a configuration it is drawn at the
/// symbol's default size and weight.
struct SymbolImage {
  std::string symbolName;
  std::optional<std::string> accessibilityDescription;
  std::optional<SymbolConfiguration> symbolConfiguration;

  /// The image of the named system symbol, or none when the platform knows no
  /// symbol of that name (the names are those of the shipped symbol catalog).
  static std::optional<SymbolImage> ofSystemSymbol(
      std::string_view name, std::optional<std::string> accessibilityDescription);
  /// A copy of this image with `configuration` applied.
  std::optional<SymbolImage> withConfiguration(const SymbolConfiguration& configuration) const;

  friend bool operator==(const SymbolImage&, const SymbolImage&) = default;
};

/// Whether the symbol catalog holds `name` (exact, case-sensitive).
bool isKnownSystemSymbol(std::string_view name);

}  // namespace fernwatch
