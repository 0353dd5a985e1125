// FinderSync's answers to Finder, in process. The test executable lies in
// no extension bundle, so the object runs with the default configuration.
#include "fernwatch/finder_sync.h"

#include <gtest/gtest.h>

using platform::NSFontWeightRegular;
using platform::NSImageSymbolConfiguration;

TEST(FinderSync, EveryMenuIsNewWithOneItemAimedAtOpenInTerminal) {
  FinderSync extension;
  for (platform::FIMenuKind kind : {0, 1, 2, 3, 7}) {
    SCOPED_TRACE(kind);
    auto menu = extension.menuForMenuKind(kind);
    auto again = extension.menuForMenuKind(kind);
    ASSERT_TRUE(menu && again);
    EXPECT_NE(menu.get(), again.get());
    EXPECT_EQ(menu->title(), "");
    ASSERT_EQ(menu->items().size(), 1u);
    const auto& item = menu->items().front();
    EXPECT_EQ(item.title(), kind == 1 ? "Open Folder in Terminal" : "Open in Terminal");
    EXPECT_EQ(item.target(), &extension);
    EXPECT_EQ(item.action(), (&platform::selector<FinderSync, &FinderSync::openInTerminal>));
    EXPECT_EQ(item.keyEquivalent(), "");
    EXPECT_EQ(item.image(), (platform::NSImage{"terminal.fill", std::nullopt, std::nullopt}));
  }
}

TEST(FinderSync, ToolbarImageCarriesTheDisplayNameAndConfiguration) {
  FinderSync extension;
  EXPECT_EQ(extension.toolbarItemName(), "Terminal");
  EXPECT_EQ(extension.toolbarItemToolTip(), "Open in Terminal");
  EXPECT_EQ(extension.toolbarItemImage(),
            (platform::NSImage{"terminal", "Terminal",
                               NSImageSymbolConfiguration{16.0, NSFontWeightRegular}}));
}
