#include "fernwatch/extension_request.h"

#include <gtest/gtest.h>

#include <limits>

using namespace common;
using namespace fernwatch;
using Kind = FinderRequest::Kind;

TEST(FinderRequestGrammar, ReadsEachRequestAndRefusesEverythingElse) {
  struct Case {
    std::vector<std::string> args;
    std::optional<Kind> kind;  // none: refused
  } cases[] = {
      {{}, Kind::start},
      {{"toolbar"}, Kind::toolbar},
      {{"toolbar", "x"}, std::nullopt},
      {{"menu", "1"}, Kind::menu},
      {{"menu", "18446744073709551615"}, Kind::menu},
      {{"menu", "18446744073709551616"}, Kind::menu},
      {{"menu", "99999999999999999999999999"}, Kind::menu},
      {{"menu", "-1"}, std::nullopt},
      {{"menu", "1x"}, std::nullopt},
      {{"menu", ""}, std::nullopt},
      {{"menu"}, std::nullopt},
      {{"open"}, Kind::open},
      {{"open", "--target", "/a", "--selected", "/b", "--selected", "/c"}, Kind::open},
      {{"open", "--target", "/a", "--target", "/b"}, std::nullopt},
      {{"open", "--selected"}, std::nullopt},
      {{"open", "--other", "/a"}, std::nullopt},
      {{"observe", "begin", "/a"}, Kind::observeBegin},
      {{"observe", "end", "/a"}, Kind::observeEnd},
      {{"observe", "middle", "/a"}, std::nullopt},
      {{"observe", "begin"}, std::nullopt},
      {{"Toolbar"}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const auto& a : c.args) trace += "[" + a + "]";
    SCOPED_TRACE(trace);
    auto request = parseFinderRequest(c.args);
    ASSERT_EQ(request.has_value(), c.kind.has_value());
    if (request) {
      EXPECT_EQ(request->kind, *c.kind);
    }
  }
}

TEST(FinderRequestGrammar, KeepsTheOperandsInOrder) {
  auto menu = parseFinderRequest({"menu", "3"});
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->menuKind, 3u);
  auto huge = parseFinderRequest({"menu", "18446744073709551616"});
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->menuKind, std::numeric_limits<fernwatch::MenuKind>::max());
  auto open =
      parseFinderRequest({"open", "--selected", "/b", "--target", "/a", "--selected", "/c"});
  ASSERT_TRUE(open);
  EXPECT_EQ(open->target, "/a");
  EXPECT_EQ(open->selected, (std::vector<std::string>{"/b", "/c"}));
  auto observe = parseFinderRequest({"observe", "end", "/x y"});
  ASSERT_TRUE(observe);
  EXPECT_EQ(observe->path, "/x y");
}

TEST(FinderRequestGrammar, UsageNamesTheProgram) {
  EXPECT_EQ(finderRequestUsage("Fernwatch"),
            "usage: Fernwatch [toolbar | menu KIND | open [--target PATH] [--selected PATH]... | "
            "observe begin|end PATH | --serve [--idle-seconds N] | --help | --version]\n");
}

TEST(FinderRequestGrammar, AnOpenWithATargetChoosesTheContainersMenu) {
  FinderRequest request;
  request.kind = Kind::open;
  EXPECT_EQ(menuKindForOpen(request), fernwatch::kMenuForItems);
  request.selected = {"/b"};
  EXPECT_EQ(menuKindForOpen(request), fernwatch::kMenuForItems);
  request.target = "/a";
  EXPECT_EQ(menuKindForOpen(request), fernwatch::kMenuForContainer);
}

TEST(ToolbarImageDescription, NamesStandardWeightsAndPrintsOthersAsNumbers) {
  using Config = SymbolConfiguration;
  struct Case {
    std::optional<SymbolImage> image;
    std::string text;
  } cases[] = {
      {std::nullopt, "-"},
      {SymbolImage{"terminal", std::nullopt, std::nullopt}, "terminal default default"},
      {SymbolImage{"", std::nullopt, std::nullopt}, "- default default"},
      {SymbolImage{"folder", std::nullopt, Config{16, font_weight::bold}}, "folder 16 bold"},
      {SymbolImage{"folder", std::nullopt, Config{12.5, font_weight::ultraLight}},
       "folder 12.5 ultralight"},
      {SymbolImage{"folder", std::nullopt, Config{16, 0.25}}, "folder 16 0.25"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(describeToolbarImage(c.image), c.text);
  }
}
