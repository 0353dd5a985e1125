/*
 * Checks the lookups behind toolbar and menu items: a font weight from its name, a title from the
 * menu kind and a symbol from an optional name. Tables pair accepted input with near misses to
 * show where each fallback takes over. The weight table is also walked whole, which ties its order
 * to the names used when an image is described.
 */
#include "fernwatch/toolbar_menu.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "fernwatch/extension_request.h"
#include "fernwatch/image.h"

using namespace common;
using namespace fernwatch;

TEST(WeightTable, ExactNamesGiveTheirWeightAndAnythingElseRegular) {
  struct Case {
    std::string name;
    FontWeight weight;
  } cases[] = {
      {"ultralight", -0.8}, {"thin", -0.6},       {"light", -0.4},    {"regular", 0.0},
      {"medium", 0.23},     {"semibold", 0.3},    {"bold", 0.4},      {"heavy", 0.56},
      {"black", 0.62},      {"SemiBold", 0.0},    {"semi-bold", 0.0}, {" bold", 0.0},
      {"bold ", 0.0},       {"Bold", 0.0},        {"900", 0.0},       {"", 0.0},
      {"blackk", 0.0},      {"ultra light", 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("\"" + c.name + "\"");
    // No tolerance is allowed. An unknown name gives 0.0, the same as "regular", so a caller can't
    // tell the two apart from the result.
    EXPECT_EQ(fontWeightForName(c.name), c.weight);
  }
}

TEST(WeightTable, RunsFromLightestToHeaviestUnderThePlatformsNames) {
  for (size_t i = 0; i < kWeightTable.size(); ++i) {
    SCOPED_TRACE(std::string(kWeightTable[i].name));
    // The first entry has no predecessor, and i - 1 would wrap around for an unsigned 0. The
    // strict comparison also rules out two names with one weight.
    if (i > 0) {
      EXPECT_LT(kWeightTable[i - 1].weight, kWeightTable[i].weight);
    }
    // The host prints a standard weight under the same name.
    SymbolImage image{"terminal", std::nullopt,
                      SymbolConfiguration::withPointSize(16, kWeightTable[i].weight)};
    EXPECT_EQ(describeToolbarImage(image), "terminal 16 " + std::string(kWeightTable[i].name));
  }
}

TEST(ToolbarAndMenu, TitlesByKind) {
  struct Case {
    fernwatch::MenuKind kind;
    std::string displayName;
    std::string title;
  } cases[] = {
      {0, "Zed", "Open in Zed"},  {1, "Zed", "Open Folder in Zed"},
      {2, "Zed", "Open in Zed"},  {3, "Zed", "Open in Zed"},
      {4, "Zed", "Open in Zed"},  {UINT64_MAX, "Zed", "Open in Zed"},
      {1, "", "Open Folder in "}, {0, "", "Open in "},
  };
  // Only kind 1 adds "Folder"; other kinds, up to the largest 64-bit value, share one title. An
  // empty name leaves the trailing space.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + c.displayName);
    EXPECT_EQ(menuItemTitle(c.kind, c.displayName), c.title);
  }
  EXPECT_EQ(toolbarToolTip("Zed"), "Open in Zed");
  EXPECT_EQ(toolbarToolTip(""), "Open in ");
}

TEST(ToolbarAndMenu, SymbolsComeFromTheCatalog) {
  EXPECT_EQ(toolbarSymbolName(std::nullopt), "terminal");
  EXPECT_EQ(toolbarSymbolName("folder"), "folder");
  // The fallback and the menu symbol must always exist.
  EXPECT_TRUE(isKnownSystemSymbol(kFallbackSymbolName));
  EXPECT_TRUE(isKnownSystemSymbol(kMenuItemSymbolName));
  EXPECT_FALSE(isKnownSystemSymbol("Terminal"));
  EXPECT_FALSE(isKnownSystemSymbol("no.such.symbol"));
}
