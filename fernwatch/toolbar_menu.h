#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "fernwatch/font.h"
#include "fernwatch/menu.h"

namespace finder_extension {

/// One row of the weight table: a configured weight name and its font weight.
struct WeightRow {
  std::string_view name;
  platform::FontWeight weight;
};

/// The weight table: the names a configuration may give, which are the
/// platform's own short names of its standard weights, lightest to heaviest.
inline constexpr std::array<WeightRow, 9> kWeightTable{{
    {"ultralight", platform::font_weight::ultraLight},
    {"thin", platform::font_weight::thin},
    {"light", platform::font_weight::light},
    {"regular", platform::font_weight::regular},
    {"medium", platform::font_weight::medium},
    {"semibold", platform::font_weight::semibold},
    {"bold", platform::font_weight::bold},
    {"heavy", platform::font_weight::heavy},
    {"black", platform::font_weight::black},
}};

inline constexpr double kToolbarSymbolPointSize = 16.0;
inline constexpr std::string_view kFallbackSymbolName = "terminal";
inline constexpr std::string_view kMenuItemSymbolName = "terminal.fill";

/// The font weight of the first row named exactly `name`; regular otherwise.
platform::FontWeight fontWeightForName(std::string_view name);

/// The toolbar symbol: the configured icon, or "terminal" when there is none.
std::string toolbarSymbolName(const std::optional<std::string>& finderSyncIcon);

/// "Open in " followed by the display name.
std::string toolbarToolTip(std::string_view appDisplayName);

/// "Open Folder in " for the container's menu, "Open in " for every other kind.
std::string_view menuTitlePrefix(finder_extension::MenuKind kind);

/// The one menu entry's title: the prefix of `kind` followed by the display name.
std::string menuItemTitle(finder_extension::MenuKind kind, std::string_view appDisplayName);

}  // namespace finder_extension
