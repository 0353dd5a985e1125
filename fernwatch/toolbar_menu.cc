/*
 * Turns configuration values and the menu kind into the weight, symbol name and texts of the
 * toolbar button and its menu, each computed from the arguments and constant tables alone.
 */
#include "fernwatch/toolbar_menu.h"

#include "common/extension_info.h"

namespace fernwatch {

fernwatch::FontWeight fontWeightForName(std::string_view name) {
  // The match is exact, so "Bold" finds no row and ends up as regular.
  for (const WeightRow& row : kWeightTable) {
    if (row.name == name) return row.weight;
  }
  return fernwatch::font_weight::regular;
}

std::string toolbarSymbolName(const std::optional<std::string>& finderSyncIcon) {
  return finderSyncIcon.value_or(std::string(kFallbackSymbolName));
}

std::string toolbarToolTip(std::string_view appDisplayName) {
  return common::extension_info::openInTitle(appDisplayName);
}

std::string_view menuTitlePrefix(fernwatch::MenuKind kind) {
  return kind == fernwatch::kMenuForContainer ? "Open Folder in " : "Open in ";
}

std::string menuItemTitle(fernwatch::MenuKind kind, std::string_view appDisplayName) {
  return std::string(menuTitlePrefix(kind)) + std::string(appDisplayName);
}

}  // namespace fernwatch
