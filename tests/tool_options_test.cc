/*
 * Checks how a tool's leading argument is matched to help or version, and the exact text built for
 * version, help and usage errors. The helpers return values and strings, so these tests start no
 * process.
 */
#include "common/tool_options.h"

#include <gtest/gtest.h>

#include "common/version.h"

using namespace common;

// The match is exact and case-sensitive, and position decides: "--help extra" is help, "menu
// --help" is none.
TEST(ToolOptions, OnlyAFirstArgumentOfHelpOrVersionCounts) {
  struct Case {
    std::vector<std::string> arguments;
    StandardOption option;
  } cases[] = {
      {{}, StandardOption::none},
      {{"--help"}, StandardOption::help},
      {{"--version"}, StandardOption::version},
      {{"--help", "extra"}, StandardOption::help},
      {{"menu", "--help"}, StandardOption::none},
      {{"-h"}, StandardOption::help},
      {{"-h", "extra"}, StandardOption::help},
      {{"menu", "-h"}, StandardOption::none},
      {{"-H"}, StandardOption::none},
      {{"-help"}, StandardOption::none},
      {{"--Help"}, StandardOption::none},
      {{"--versions"}, StandardOption::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    EXPECT_EQ(standardOption(c.arguments), c.option);
  }
}

TEST(ToolOptions, VersionAndHelpTexts) {
  EXPECT_EQ(versionText("bundle-open"),
            std::string("bundle-open (Brackwell) ") + BRACKWELL_VERSION + "\n");
  // The helper adds the blank line; the description brings its own final newline.
  EXPECT_EQ(helpText("usage: x [-u]", "Does x.\n"), "usage: x [-u]\n\nDoes x.\n");
}

TEST(ToolOptions, AUsageErrorNamesTheProgramAndTheProblem) {
  // The returned line has no newline at its end.
  EXPECT_EQ(usageErrorLine("bundle-open", "unknown option " + quotedWord("-x"),
                           "usage: bundle-open -n BUNDLE"),
            "bundle-open: unknown option \"-x\"; usage: bundle-open -n BUNDLE");
  EXPECT_EQ(quotedWord("a\nb"), "\"a\\nb\"");
}
