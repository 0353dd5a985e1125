// The naming rules the programs share.
#include "common/names.h"

#include <gtest/gtest.h>

#include <string>

using namespace common::names;

// A valid name here has two or more non-empty elements joined by dots, none starting with a digit.
// Hyphens and underscores pass, even as in "_c", but a slash, space, newline or non-ASCII byte
// fails the whole name.
TEST(Names, BusNames) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {
      {"com.example.sample.FinderSync", true},
      {"a.b", true},
      {"a-b._c.d9", true},
      {"FinderSync", false},
      {"", false},
      {"a..b", false},
      {".a.b", false},
      {"a.b.", false},
      {"a.9b", false},
      {"com.example/../x", false},
      {"a.b c", false},
      {"a.b\n", false},
      {"com.ex\xc3\xa9.x", false},
  };
  for (const auto& c : cases) {
    // The rows share one expectation, so the trace is what tells which name failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isValidBusName(c.name), c.valid);
  }
  // The length limit counts the whole name: "a." plus 253 letters makes 255 bytes and passes, one
  // more makes 256 and fails.
  EXPECT_TRUE(isValidBusName("a." + std::string(253, 'b')));
  EXPECT_FALSE(isValidBusName("a." + std::string(254, 'b')));
}

TEST(Names, DesktopFileIds) {
  struct Case {
    // A std::string, since the last two rows build ids of 256 and 255 bytes around the same limit
    // as bus names.
    std::string id;
    bool valid;
  } cases[] = {
      {"com.example.sample", true},
      {"org.example.My_App-2", true},
      {"a.b", true},
      {"single", false},
      {"com..x", false},
      {".com.x", false},
      {"com.x.", false},
      {"1com.x", false},
      {"com.3com.x", false},
      {"com/x.y", false},
      {"com.x y", false},
      {"com.caf\xc3\xa9", false},
      {"", false},
      {"a." + std::string(254, 'b'), false},
      {"a." + std::string(253, 'b'), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(isValidDesktopFileId(c.id), c.valid);
  }
}

TEST(Names, URLSchemes) {
  struct Case {
    // Keeps its length, so the row with an embedded NUL arrives as four bytes; a plain C string
    // would end at "ze", which has only letters.
    std::string scheme;
    bool valid;
  } cases[] = {
      {"zed", true},
      {"Zed+x-1.2", true},
      {"a", true},
      {"", false},
      {"1abc", false},
      {"-x", false},
      {"+x", false},
      {"a_b", false},
      {"bad scheme", false},
      {"file:///etc/passwd#", false},
      {"https://host/?", false},
      {"mailto:x?body=", false},
      {"zed\n", false},
      {std::string("ze\0d", 4), false},
      {"caf\xC3\xA9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scheme);
    EXPECT_EQ(isURLScheme(c.scheme), c.valid);
  }
}
