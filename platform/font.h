#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace platform {

/// A font weight on the platform's standard scale, from -1 (lightest) to 1.
using NSFontWeight = double;

inline constexpr NSFontWeight NSFontWeightUltraLight = -0.8;
inline constexpr NSFontWeight NSFontWeightThin = -0.6;
inline constexpr NSFontWeight NSFontWeightLight = -0.4;
inline constexpr NSFontWeight NSFontWeightRegular = 0.0;
inline constexpr NSFontWeight NSFontWeightMedium = 0.23;
inline constexpr NSFontWeight NSFontWeightSemibold = 0.3;
inline constexpr NSFontWeight NSFontWeightBold = 0.4;
inline constexpr NSFontWeight NSFontWeightHeavy = 0.56;
inline constexpr NSFontWeight NSFontWeightBlack = 0.62;

/// A standard weight constant and its short name.
struct NamedFontWeight {
  std::string_view name;
  NSFontWeight weight;
};

/// The standard weights under their short names, lightest to heaviest.
inline constexpr std::array<NamedFontWeight, 9> kStandardFontWeights{{
    {"ultralight", NSFontWeightUltraLight},
    {"thin", NSFontWeightThin},
    {"light", NSFontWeightLight},
    {"regular", NSFontWeightRegular},
    {"medium", NSFontWeightMedium},
    {"semibold", NSFontWeightSemibold},
    {"bold", NSFontWeightBold},
    {"heavy", NSFontWeightHeavy},
    {"black", NSFontWeightBlack},
}};

/// The short name of a standard weight constant ("ultralight" .. "black"),
/// or none for a value that is not one of them.
inline std::optional<std::string_view> fontWeightName(NSFontWeight weight) {
  for (const auto& named : kStandardFontWeights) {
    if (named.weight == weight) return named.name;
  }
  return std::nullopt;
}

}  // namespace platform
