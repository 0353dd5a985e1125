/*
 * Checks how a path is turned into the URL text that asks an application to open it, and the small
 * decisions around that: which selected item counts and what is logged afterwards. The encoding is
 * tested from three sides: against a per-byte rule from the test support, against fixed texts, and
 * by decoding random paths again. Texts built from the fixed and random paths also go through
 * URL::withString and have to come back unchanged, since a parser that refused or rewrote them
 * would lose the path. The tests share no state and can run in any order.
 */
#include "fernwatch/open_action.h"

#include <gtest/gtest.h>

#include <random>

#include "common/text.h"
#include "fernwatch/url.h"
#include "tests/support/extension_world.h"

using namespace fernwatch;
using common::AbsolutePath;
using fernwatch::URL;
using fernwatch::url_opening::OpenError;
using fernwatch::url_opening::RunningApplication;
using test_support::expectedOpenURL;
using test_support::staysUnencoded;

namespace {

// Reverses the encoding one byte at a time: "%2F" gives 2 * 16 + 15 = 47, a slash. It expects
// upper-case digits, as the encoder writes them, and copies a percent sign with fewer than two
// characters after it as it stands.
std::string percentDecode(std::string_view text) {
  auto hex = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      // Passes over the two digits; the loop's own step passes over the percent sign.
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

TEST(OpenURL, EncodingMatchesTheRuleOnEveryByte) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    // Built by count and not from a C string, so that byte 0 gives a path of length one and not an
    // empty one.
    std::string path(1, static_cast<char>(byte));
    EXPECT_EQ(openURLText("s", path), expectedOpenURL("s", path));
  }
}

// A percent sign in the path is itself encoded, so "/%41" becomes "/%2541" and does not decode to
// "/A". The characters #, &, =, + and ; are encoded because they could end or split the argument,
// while slash and question mark stay. Bytes that are no UTF-8 are encoded like others, and the
// scheme keeps its case.
TEST(OpenURL, BuildsTheOpenURLText) {
  struct Case {
    std::string scheme, path, url;
  } cases[] = {
      {"abc", "/Users/a b/R&D", "abc://open?arg=/Users/a%20b/R%26D"},
      {"abc", "/caf\xC3\xA9", "abc://open?arg=/caf%C3%A9"},
      {"abc", "/%41", "abc://open?arg=/%2541"},
      {"abc", "/", "abc://open?arg=/"},
      {"abc", "/#+=;&", "abc://open?arg=/%23%2B%3D%3B%26"},
      {"abc", "/a\nb", "abc://open?arg=/a%0Ab"},
      {"abc", "/not-utf8-\xFF\xC3", "abc://open?arg=/not-utf8-%FF%C3"},
      {"abc", "/q?x=1!$'()*,:@~._-", "abc://open?arg=/q?x%3D1!$'()*,:@~._-"},
      {"MyApp", "/x", "MyApp://open?arg=/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(openURLText(c.scheme, c.path), c.url);
    auto parsed = URL::withString(c.url);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->absoluteString(), c.url);
  }
}

TEST(OpenURL, DecodingGivesBackAnyPath) {
  // The fixed seed gives the same paths on every run, so a failure can be repeated.
  std::mt19937 random(20240611);
  for (int i = 0; i < 3000; ++i) {
    // Lengths run from 0 to 47, so the empty path occurs too.
    std::string path(random() % 48, '\0');
    for (char& byte : path) byte = static_cast<char>(random() % 256);
    SCOPED_TRACE(::testing::PrintToString(path));
    std::string encoded = percentEncodePath(path);
    EXPECT_EQ(percentDecode(encoded), path);
    for (char c : encoded) {
      EXPECT_TRUE(c == '%' || staysUnencoded(static_cast<unsigned char>(c))) << c;
    }
    std::string text = openURLText("abc", path);
    auto parsed = URL::withString(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->absoluteString(), text);
  }
}

// A scheme has to start with a letter and go on with letters, digits, plus, hyphen or dot. The
// rows break this by a space, a leading digit, an empty scheme, a leading hyphen, an underscore
// and no scheme at all.
TEST(OpenURL, TextsThatAreNoURL) {
  for (std::string text : {"ab c://open?arg=/", "1abc://open?arg=/", "://open?arg=/",
                           "-x://open?arg=/", "a_b://open?arg=/", "/just/a/path"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(URL::withString(text));
  }
}

TEST(OpenURL, SchemesCompareWithoutRegardToCase) {
  using common::text::equalIgnoringASCIICase;
  EXPECT_TRUE(equalIgnoringASCIICase("Zed", "zED"));
  EXPECT_FALSE(equalIgnoringASCIICase("zed", "zee"));
  // A common prefix is not enough; the lengths have to agree as well.
  EXPECT_FALSE(equalIgnoringASCIICase("zed", "zed2"));
}

// The list is taken in the order given, neither sorted nor filtered by kind: {b, a, a} gives b. No
// list and an empty list both give no item.
TEST(OpenAction, FirstSelectedItem) {
  AbsolutePath a = AbsolutePath::fromPath("/a"), b = AbsolutePath::fromPath("/b/file.txt");
  struct Case {
    const char* name;
    std::optional<std::vector<AbsolutePath>> selected;
    std::optional<AbsolutePath> item;
  } cases[] = {
      {"no list", std::nullopt, std::nullopt},
      {"empty list", std::vector<AbsolutePath>{}, std::nullopt},
      {"a file first", std::vector<AbsolutePath>{b, a, a}, b},
      {"a folder first", std::vector<AbsolutePath>{a, b}, a},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(firstSelectedItem(c.selected), c.item);
  }
}

// An error wins over an application given along with it, and with neither there is no line at all.
// The "%s" in one error has to appear unchanged, which would fail if the text were used as a
// format string.
TEST(OpenAction, CompletionLogLine) {
  struct Case {
    const char* name;
    std::optional<RunningApplication> application;
    std::optional<OpenError> error;
    std::optional<std::string> line;
  } cases[] = {
      {"handled", RunningApplication{"com.example.client"}, std::nullopt,
       "FinderSyncExtension: Successfully opened com.example.client"},
      {"handled by an app without identifier", RunningApplication{std::nullopt}, std::nullopt,
       "FinderSyncExtension: Successfully opened app"},
      {"failed", std::nullopt, OpenError{"Operation not supported %s"},
       "FinderSyncExtension: ERROR - Failed to open URL: Operation not supported %s"},
      {"error and application", RunningApplication{"x"}, OpenError{"boom"},
       "FinderSyncExtension: ERROR - Failed to open URL: boom"},
      {"neither", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(openCompletionLogLine(c.application, c.error), c.line);
  }
}
