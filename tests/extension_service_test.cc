// The extension service's requests, answered by the real FinderSync in
// process (the test executable lies in no bundle: default configuration).
#include "fernwatch/extension_service.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "fernwatch/finder_sync.h"
#include "tests/support/test_support.h"

using namespace common::extension_protocol;
using namespace fernwatch::extension_service;
using common::AbsolutePath;

TEST(ExtensionService, ServeArguments) {
  // A case without an idle time is one the parser must refuse: zero, a negative number, a trailing
  // letter, a missing value, a stray word, or a list that doesn't begin with --serve. A bare
  // --serve gives 60.
  struct Case {
    std::vector<std::string> arguments;
    std::optional<unsigned> idle;
  } cases[] = {
      {{"--serve"}, 60},
      {{"--serve", "--idle-seconds", "5"}, 5},
      {{"--serve", "--idle-seconds", "0"}, std::nullopt},
      {{"--serve", "--idle-seconds", "-1"}, std::nullopt},
      {{"--serve", "--idle-seconds", "5s"}, std::nullopt},
      {{"--serve", "--idle-seconds"}, std::nullopt},
      {{"--serve", "menu", "1"}, std::nullopt},
      {{"menu", "1"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    EXPECT_EQ(parseServeArguments(c.arguments), c.idle);
  }
}

TEST(ExtensionService, MenuListsTheItemsOfItsKind) {
  const FinderSync extension;
  struct Case {
    fernwatch::MenuKind kind;
    std::string title;
  } cases[] = {
      {1, "Open Folder in Terminal"},
      {0, "Open in Terminal"},
      {3, "Open in Terminal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // The whole list is compared, so an extra entry or another symbol name fails too.
    EXPECT_EQ(menu(extension, c.kind), (std::vector<MenuEntry>{{c.title, "terminal.fill"}}));
  }
}

TEST(ExtensionService, ChooseRunsTheItemsActionOnWhatFinderPointsAt) {
  FinderSync extension;
  // Kind 1 acts on the target: /w/x is opened although /w/x/a is selected. Kind 0 takes the first
  // selected item, /w/b of the two. Having nothing to open still counts as chosen, whereas index 1
  // lies past the menu's single entry and does not.
  struct Case {
    fernwatch::MenuKind kind;
    uint32_t index;
    TargetAndSelection items;
    bool chosen;
    std::string log;
  } cases[] = {
      {1, 0, {"/w/x", {"/w/x/a"}}, true, "FinderSyncExtension: Opening path /w/x\n"},
      {0, 0, {"", {"/w/b", "/w/c"}}, true, "FinderSyncExtension: Opening path /w/b\n"},
      {0, 0, {"", {}}, true, "FinderSyncExtension: No URL available to open\n"},
      {1, 1, {"/w/x", {}}, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    test_support::StandardErrorCapture capture;
    EXPECT_EQ(choose(extension, c.kind, c.index, c.items), c.chosen);
    // The test executable's configuration has no scheme: the open stops there.
    std::string text = capture.text();
    EXPECT_EQ(text.substr(0, c.log.size()), c.log);
    // An empty expected log equals the empty prefix of whatever was written, so the check above
    // proves nothing for the refused index; this one requires silence.
    if (c.log.empty()) {
      EXPECT_EQ(text, "");
    }
  }
}

TEST(ExtensionService, WatchedDirectoriesAreTheExtensionsSetAsPaths) {
  const FinderSync extension;
  std::vector<std::string> expected;
  for (const auto& url : extension.directoryURLs()) expected.push_back(url.path());
  // Two empty lists would agree below without testing the conversion.
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(watchedDirectories(extension), expected);
}

TEST(ExtensionService, PathArgumentsMustBeAbsoluteAndEndInTheirOneNul) {
  using fernwatch::extension_service::checkPathArgument;
  // The byte counts are needed because a plain literal ends at its first NUL: "/usr\0" with length
  // 5 keeps its terminator, while "/usr" arrives without one. Bytes that are not UTF-8 are
  // accepted. mayBeEmpty excuses a lone NUL, but not missing the NUL altogether.
  struct Case {
    std::string bytes;
    bool mayBeEmpty;
    std::optional<std::string> problem;
  } cases[] = {
      {std::string("/usr\0", 5), false, std::nullopt},
      {std::string("/\xff\xfe\0", 4), false, std::nullopt},
      {std::string("\0", 1), true, std::nullopt},
      {std::string("\0", 1), false, "the path is empty"},
      {"", true, "the path does not end in a NUL byte"},
      {"/usr", false, "the path does not end in a NUL byte"},
      {std::string("/usr\0/x\0", 8), false, "the path holds a NUL byte"},
      {std::string("usr\0", 4), false, "the path is not an absolute path"},
      {std::string("./usr\0", 6), true, "the path is not an absolute path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    auto checked = checkPathArgument(c.bytes, "path", c.mayBeEmpty);
    // An accepted argument maps to nullopt and a refused one to its error line, so one comparison
    // covers both outcomes.
    EXPECT_EQ(checked ? std::nullopt : std::optional(checked.error().line), c.problem);
  }
}

// The service answers through a table of methods beside the interface's
// introspection data: each method there has its row, and each row its method.
TEST(ExtensionService, EveryMethodOfTheInterfaceHasARowAndEveryRowAMethod) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusNodeInfo) node =
      g_dbus_node_info_new_for_xml(common::extension_protocol::kIntrospection, &error);
  ASSERT_NE(node, nullptr) << error->message;
  // Borrowed from node, which must outlive it; only node is freed.
  GDBusInterfaceInfo* interface =
      g_dbus_node_info_lookup_interface(node, common::extension_protocol::kInterface);
  ASSERT_NE(interface, nullptr);
  std::vector<std::string> declared;
  // GLib ends the array with a null pointer, and the array itself is null for an interface without
  // methods, hence both tests.
  for (GDBusMethodInfo** method = interface->methods; method && *method; ++method) {
    declared.emplace_back((*method)->name);
  }
  std::vector<std::string> rows = servedMethods();
  // The set drops repeats, so a smaller size means that a method has two rows.
  EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()).size(), rows.size()) << "a row twice";
  // The order of rows and declarations is no part of the rule, so both are sorted before they are
  // compared.
  std::sort(declared.begin(), declared.end());
  std::sort(rows.begin(), rows.end());
  EXPECT_FALSE(declared.empty());
  EXPECT_EQ(rows, declared);
}
