/*
 * Checks the command line grammar of the extension from both sides: parseFinderRequest turns
 * arguments into a request or refuses them, and finderRequestProblem puts a refusal into words.
 * The tables run the two functions over accepted and refused arguments, so a change to the grammar
 * usually has to be made in both. Further tests cover the texts for help and usage, the menu kind
 * that an open request leads to, and the one-line description of a toolbar image. Nothing here
 * starts a process or touches a file.
 */
#include "fernwatch/extension_request.h"

#include <gtest/gtest.h>

#include <limits>

using namespace common;
using namespace fernwatch;
using Kind = FinderRequest::Kind;

// Case matters, so "Toolbar" is refused. A menu kind too large for 64 bits is still accepted, as
// the digits alone decide; a sign, a trailing letter or an empty text is not.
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
    // Brackets keep an empty argument visible: `[menu][]` and `[menu]` are different cases.
    for (const auto& a : c.args) trace += "[" + a + "]";
    SCOPED_TRACE(trace);
    auto request = parseFinderRequest(c.args);
    // Stops the case on a mismatch, so that `*c.kind` below is read only when it holds a value.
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
  // The number given is 2 to the power of 64, one more than 64 bits can hold. It is clamped to the
  // largest menu kind and does not wrap around to 0, which would be a different menu.
  EXPECT_EQ(huge->menuKind, std::numeric_limits<fernwatch::MenuKind>::max());
  // The target stands between two selected paths, so this shows that the options may be mixed
  // freely while the selected paths keep their relative order.
  auto open =
      parseFinderRequest({"open", "--selected", "/b", "--target", "/a", "--selected", "/c"});
  ASSERT_TRUE(open);
  EXPECT_EQ(open->target, "/a");
  EXPECT_EQ(open->selected, (std::vector<std::string>{"/b", "/c"}));
  auto observe = parseFinderRequest({"observe", "end", "/x y"});
  ASSERT_TRUE(observe);
  EXPECT_EQ(observe->path, "/x y");
}

// A surplus argument is reported together with the word before it, whatever that word is: `menu 1
// 2` gives "2" after 1. Control characters are written as escapes, so a newline in an argument
// cannot split the message into two lines.
TEST(FinderRequestGrammar, AProblemNamesTheWordInQuestion) {
  struct Case {
    std::vector<std::string> args;
    std::string problem;
  } cases[] = {
      {{"toolbar", "x"}, "unexpected argument \"x\" after toolbar"},
      {{"menu"}, "menu needs a KIND"},
      {{"menu", "one"}, "the menu kind \"one\" is no decimal number"},
      {{"menu", "-1"}, "the menu kind \"-1\" is no decimal number"},
      {{"menu", "1", "2"}, "unexpected argument \"2\" after 1"},
      {{"open", "--other", "/a"}, "unknown argument \"--other\" of open"},
      {{"open", "/a"}, "unknown argument \"/a\" of open"},
      {{"open", "--selected"}, "--selected needs a PATH"},
      {{"open", "--target", "/a", "--target", "/b"}, "open takes one --target"},
      {{"observe"}, "observe needs begin or end and a PATH"},
      {{"observe", "middle", "/a"}, "\"middle\" after observe is neither begin nor end"},
      {{"observe", "begin"}, "observe begin needs a PATH"},
      {{"observe", "end", "/a", "/b"}, "unexpected argument \"/b\" after /a"},
      {{"--serve", "--idle"}, "unexpected argument \"--idle\" after --serve"},
      {{"--serve", "--idle-seconds"}, "--idle-seconds needs a number of seconds"},
      {{"--serve", "--idle-seconds", "0"},
       "the idle time \"0\" is no whole number of seconds above 0"},
      {{"--serve", "--idle-seconds", "5", "x"}, "unexpected argument \"x\" after 5"},
      {{"--helpme"}, "unknown option \"--helpme\""},
      {{"Toolbar"}, "unknown request \"Toolbar\""},
      {{"line\nbreak"}, "unknown request \"line\\nbreak\""},
      {{"observe", "end", "/a\tb", "/c"}, "unexpected argument \"/c\" after /a\\tb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // The wording is defined for refused arguments, so each row first has to be one that the
    // parser refuses.
    ASSERT_FALSE(parseFinderRequest(c.args));
    EXPECT_EQ(finderRequestProblem(c.args), c.problem);
  }
}

TEST(FinderRequestGrammar, ARequestThatParsesNamesNoProblem) {
  // The first element spells out its type because the list takes its element type from it; bare
  // braces alone would not let the compiler deduce one.
  for (std::vector<std::string> args : {std::vector<std::string>{},
                                        {"toolbar"},
                                        {"--serve"},
                                        {"--serve", "--idle-seconds", "5"},
                                        {"open"},
                                        {"menu", "1"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(finderRequestProblem(args), "no problem");
  }
}

// The path is cut back to the `.appex` folder when the program lies in an extension bundle. The
// client's own Contents/MacOS is not such a place, even though it lies inside an application.
TEST(FinderRequestGrammar, HelpSaysWhereTheCopyBelongs) {
  EXPECT_EQ(extensionPlaceNote("/A/C.app/Contents/PlugIns/F.appex/Contents/MacOS/Fernwatch"),
            "This copy serves the extension bundle /A/C.app/Contents/PlugIns/F.appex.\n");
  for (std::string elsewhere : {"/usr/bin/Fernwatch", "/A/C.app/Contents/MacOS/Fernwatch"}) {
    SCOPED_TRACE(elsewhere);
    std::string note = extensionPlaceNote(elsewhere);
    // The beginning and the suggested place are checked rather than the whole note, and a failure
    // prints the note in full.
    EXPECT_TRUE(note.starts_with("This copy (" + elsewhere + ") lies in no extension bundle"))
        << note;
    EXPECT_NE(note.find("FinderSync.appex/Contents/MacOS/Fernwatch"), std::string::npos) << note;
  }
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
  // The selection is still set at this point, so the test shows that a target outweighs it.
  request.target = "/a";
  EXPECT_EQ(menuKindForOpen(request), fernwatch::kMenuForContainer);
}

// A missing image is a lone dash, while an image with an empty name has a dash for the name and
// keeps the other two words. Those are the point size and the weight, "default" without a
// configuration. A weight with no standard name, such as 0.25, is printed as its number.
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
