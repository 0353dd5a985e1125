// The rules the programs share: text checks and key files line by line.
#include <gtest/gtest.h>

#include "common/key_file.h"
#include "common/names.h"
#include "common/text.h"

using namespace common;

// The two verdicts part on control characters: a tab (0x09) or DEL (0x7f) is well-formed UTF-8,
// yet the text is refused for a text file. The empty text passes both checks.
TEST(Names, Utf8AndControlCharacters) {
  struct Case {
    std::string text;
    bool utf8;
    bool fits;
  } cases[] = {
      {"Sample Client", true, true},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", true, true},
      {"Bad\xff\xfe", false, false},
      {"\xc0\xaf", false, false},          // an overlong "/"
      {"\xed\xa0\x80", false, false},      // a surrogate
      {"\xf4\x90\x80\x80", false, false},  // beyond U+10FFFF
      {"\xe2\x82", false, false},          // cut short
      {"tab\there", true, false},
      {"del\x7f", true, false},
      {"", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text::isValidUTF8(c.text), c.utf8);
    EXPECT_EQ(names::fitsTextFile(c.text), c.fits);
  }
}

// For mixed line ends the expected answer is "\n", which in that case is both the first end and
// the more frequent one.
TEST(KeyFile, LinesKeepTheirEndsAndValuesComeFromTheirGroup) {
  struct Case {
    std::string text;
    std::string lineEnd;
    size_t lines;
  } cases[] = {
      {"", "\n", 0},
      {"a=b", "\n", 1},
      {"[G]\r\na=b\r\n", "\r\n", 2},
      {"[G]\na=b\r\nc\n", "\n", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto lines = key_file::linesOf(c.text);
    EXPECT_EQ(lines.size(), c.lines);
    std::string joined;
    // Text and end joined must give the input back byte for byte, so "a=b" is one line with an
    // empty end, and a CRLF stays with its line.
    for (const auto& line : lines) joined += std::string(line.text) + std::string(line.end);
    EXPECT_EQ(joined, c.text);
    EXPECT_EQ(key_file::lineEndOf(c.text), c.lineEnd);
  }
  // Exec stands in a comment, in another group and in a repeated group; "/x" comes from the first
  // group of the right name. For Name, the blanks around "=" and before the CR are dropped.
  std::string text =
      "# Exec=/comment\n[Other]\nExec=/other\n[D-BUS Service]\r\nName = a.b \r\nExec=/x\r\n"
      "[D-BUS Service]\nExec=/second\n";
  EXPECT_EQ(key_file::rawValue(text, "D-BUS Service", "Exec"), "/x");
  EXPECT_EQ(key_file::rawValue(text, "D-BUS Service", "Name"), "a.b");
  EXPECT_EQ(key_file::rawValue(text, "D-BUS Service", "User"), std::nullopt);
  EXPECT_EQ(key_file::listItems(" a.desktop ; ;b.desktop;"),
            (std::vector<std::string>{"a.desktop", "b.desktop"}));
}
