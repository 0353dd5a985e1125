#pragma once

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

/// The short name of a standard weight constant ("ultralight" .. "black"),
/// or none for a value that is not one of them.
inline std::optional<std::string_view> fontWeightName(NSFontWeight weight) {
  struct Named {
    NSFontWeight weight;
    std::string_view name;
  };
  static constexpr Named kNames[] = {
      {NSFontWeightUltraLight, "ultralight"},
      {NSFontWeightThin, "thin"},
      {NSFontWeightLight, "light"},
      {NSFontWeightRegular, "regular"},
      {NSFontWeightMedium, "medium"},
      {NSFontWeightSemibold, "semibold"},
      {NSFontWeightBold, "bold"},
      {NSFontWeightHeavy, "heavy"},
      {NSFontWeightBlack, "black"},
  };
  for (const auto& n : kNames) {
    if (n.weight == weight) return n.name;
  }
  return std::nullopt;
}

}  // namespace platform
