#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "fernwatch/font.h"
#include "fernwatch/menu.h"

namespace fernwatch {

/// One row of the weight table: a configured weight name and its font weight.
struct WeightRow {
  std::string_view name;
  fernwatch::FontWeight weight;
};

/// The weight table: the names a configuration may give, which are the
/// platform's own short names of its standard weights, lightest to heaviest.
inline constexpr std::array<WeightRow, 9> kWeightTable{{
    {"ultralight", fernwatch::font_weight::ultraLight},
    {"thin", fernwatch::font_weight::thin},
    {"light", fernwatch::font_weight::light},
    {"regular", fernwatch::font_weight::regular},
    {"medium", fernwatch::font_weight::medium},
    {"semibold", fernwatch::font_weight::semibold},
    {"bold", fernwatch::font_weight::bold},
    {"heavy", fernwatch::font_weight::heavy},
    {"black", fernwatch::font_weight::black},
}};

inline constexpr double kToolbarSymbolPointSize = 16.0;
inline constexpr std::string_view kFallbackSymbolName = "terminal";
inline constexpr std::string_view kMenuItemSymbolName = "terminal.fill";

/// The font weight of the first row named exactly `name`; regular otherwise.
fernwatch::FontWeight fontWeightForName(std::string_view name);

/// The toolbar symbol: the configured icon, or "terminal" when there is none.
std::string toolbarSymbolName(const std::optional<std::string>& finderSyncIcon);

/// "Open in " followed by the display name.
std::string toolbarToolTip(std::string_view appDisplayName);

/// "Open Folder in " for the container's menu, "Open in " for every other kind.
std::string_view menuTitlePrefix(fernwatch::MenuKind kind);

/// The one menu entry's title: the prefix of `kind` followed by the display name.
std::string menuItemTitle(fernwatch::MenuKind kind, std::string_view appDisplayName);

}  // namespace fernwatch
