// FinderSync's answers to Finder, in process. The test executable lies in
// no extension bundle, so the object runs with the default configuration.
#include "fernwatch/finder_sync.h"

#include <gtest/gtest.h>

namespace font_weight = fernwatch::font_weight;
using fernwatch::SymbolConfiguration;

TEST(FinderSync, EveryMenuHasOneItemWhoseActionIsOpenInTerminal) {
  const FinderSync extension;
  // Kinds 0 to 3 and the outlying 7 all get one item. Only kind 1 changes its title, to "Open
  // Folder in Terminal", so 7 shows that an unlisted kind takes the plain title.
  for (fernwatch::MenuKind kind : {0, 1, 2, 3, 7}) {
    SCOPED_TRACE(kind);
    auto menu = extension.menuForMenuKind(kind);
    EXPECT_EQ(menu.title, "");
    // Fatal on a wrong count, since front() on an empty vector is undefined.
    ASSERT_EQ(menu.items.size(), 1u);
    const auto& item = menu.items.front();
    EXPECT_EQ(item.title, kind == 1 ? "Open Folder in Terminal" : "Open in Terminal");
    EXPECT_EQ(item.action, &FinderSync::openInTerminal);
    // The menu image has neither a description nor a configuration, unlike the toolbar image
    // tested below.
    EXPECT_EQ(item.image, (fernwatch::SymbolImage{"terminal.fill", std::nullopt, std::nullopt}));
  }
}

TEST(FinderSync, ToolbarImageCarriesTheDisplayNameAndConfiguration) {
  FinderSync extension;
  EXPECT_EQ(extension.toolbarItemName(), "Terminal");
  EXPECT_EQ(extension.toolbarItemToolTip(), "Open in Terminal");
  EXPECT_EQ(extension.toolbarItemImage(),
            (fernwatch::SymbolImage{"terminal", "Terminal",
                                    SymbolConfiguration{16.0, font_weight::regular}}));
}
