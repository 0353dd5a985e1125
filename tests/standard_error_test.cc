/*
 * Checks how a line for standard error is cut to a byte limit and how lines that were dropped are
 * summed up in one. Both functions return text, so nothing is written here.
 */
#include "launcher/system/standard_error.h"

#include <gtest/gtest.h>

#include <string>

using launcher::system::standard_error::droppedLinesLine;
using launcher::system::standard_error::kLineByteLimit;
using launcher::system::standard_error::lineAsWritten;

TEST(StandardError, ALineIsWrittenWholeUpToTheLimitAndCutWithItsNewlineKept) {
  struct Case {
    const char* name;
    std::string line;
    std::string written;
  };
  // One byte short of the limit, leaving room for the newline: full + "\n" is exactly
  // kLineByteLimit bytes. With "b" added it is one over, and the "b" goes while the newline stays.
  const std::string full(kLineByteLimit - 1, 'a');
  const Case cases[] = {
      {"a short line", "Error: Could not locate Zephrane factory app\n",
       "Error: Could not locate Zephrane factory app\n"},
      {"exactly the limit", full + "\n", full + "\n"},
      {"one byte over", full + "b\n", full + "\n"},
      {"far over", std::string(3 * kLineByteLimit, 'c') + "\n",
       std::string(kLineByteLimit - 1, 'c') + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lineAsWritten(c.line), c.written);
  }
}

TEST(StandardError, TheDroppedLinesAreCountedInOneLine) {
  struct Case {
    uint64_t count;
    std::string line;
  };
  const Case cases[] = {
      {1, "1 line could not be written to standard error: it was not being read\n"},
      {2, "2 lines could not be written to standard error: it was not being read\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(droppedLinesLine(c.count), c.line);
  }
}
