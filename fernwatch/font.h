#pragma once

namespace fernwatch {

/// A font weight on the standard scale, from -1 (lightest) to 1.
using FontWeight = double;

/// The named weights of that scale.
namespace font_weight {
inline constexpr FontWeight ultraLight = -0.8;
inline constexpr FontWeight thin = -0.6;
inline constexpr FontWeight light = -0.4;
inline constexpr FontWeight regular = 0.0;
inline constexpr FontWeight medium = 0.23;
inline constexpr FontWeight semibold = 0.3;
inline constexpr FontWeight bold = 0.4;
inline constexpr FontWeight heavy = 0.56;
inline constexpr FontWeight black = 0.62;
}  // namespace font_weight

}  // namespace fernwatch
