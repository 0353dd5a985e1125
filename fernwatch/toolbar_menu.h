#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "fernwatch/menu.h"
#include "fernwatch/font.h"

namespace finder_extension {

/// One row of the weight table: a configured weight name and its font weight.
struct WeightRow {
  std::string_view name;
  platform::NSFontWeight weight;
};

/// The weight table: the names a configuration may give, which are the
/// platform's own short names of its standard weights, lightest to heaviest.
inline constexpr std::array<WeightRow, 9> kWeightTable{{
    {"ultralight", platform::NSFontWeightUltraLight},
    {"thin", platform::NSFontWeightThin},
    {"light", platform::NSFontWeightLight},
    {"regular", platform::NSFontWeightRegular},
    {"medium", platform::NSFontWeightMedium},
    {"semibold", platform::NSFontWeightSemibold},
    {"bold", platform::NSFontWeightBold},
    {"heavy", platform::NSFontWeightHeavy},
    {"black", platform::NSFontWeightBlack},
}};

inline constexpr double kToolbarSymbolPointSize = 16.0;
inline constexpr std::string_view kFallbackSymbolName = "terminal";
inline constexpr std::string_view kMenuItemSymbolName = "terminal.fill";

/// The font weight of the first row named exactly `name`; regular otherwise.
platform::NSFontWeight fontWeightForName(std::string_view name);

/// The toolbar symbol: the configured icon, or "terminal" when there is none.
std::string toolbarSymbolName(const std::optional<std::string>& finderSyncIcon);

/// "Open in " followed by the display name.
std::string toolbarToolTip(std::string_view appDisplayName);

/// "Open Folder in " for the container's menu, "Open in " for every other kind.
std::string_view menuTitlePrefix(finder_extension::MenuKind kind);

/// The one menu entry's title: the prefix of `kind` followed by the display name.
std::string menuItemTitle(finder_extension::MenuKind kind, std::string_view appDisplayName);

}  // namespace finder_extension
