// The command-line conventions of the tools a user runs (Fernwatch,
// bundle-register, bundle-open): --help, --version, usage errors. The
// launcher is left out on purpose: all of its arguments go to the child.
#include <gtest/gtest.h>

#include <regex>

#include "tests/support/test_support.h"

using namespace test_support;

namespace {

// The one version, as debian/changelog's first line gives it.
std::string changelogVersion() {
  std::string changelog = readFile(std::string(SOURCE_DIR) + "/debian/changelog");
  std::smatch match;
  if (!std::regex_search(changelog, match, std::regex("^brackwell \\(([^)]+)\\)"))) return "?";
  return match[1];
}

size_t lineCount(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

const char* const kTools[] = {"Fernwatch", "bundle-register", "bundle-open"};

}  // namespace

TEST(ToolConventions, HelpGoesToStandardOutputWithStatusZero) {
  for (std::string tool : kTools) {
    SCOPED_TRACE(tool);
    auto result = run(binDir() + "/" + tool, {tool, "--help"}, environmentWith({}));
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out.starts_with("usage: " + tool + " ")) << result.out;
    EXPECT_GT(lineCount(result.out), 3u) << result.out;  // usage, blank line, description
  }
}

TEST(ToolConventions, VersionIsTheChangelogsWithStatusZero) {
  std::string version = changelogVersion();
  for (std::string tool : kTools) {
    SCOPED_TRACE(tool);
    auto result = run(binDir() + "/" + tool, {tool, "--version"}, environmentWith({}));
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, tool + " (Brackwell) " + version + "\n");
    EXPECT_EQ(result.err, "");
  }
}

TEST(ToolConventions, UsageErrorsGoToStandardErrorWithStatusTwo) {
  struct Case {
    std::vector<std::string> argv;
    std::string usage;
  } cases[] = {
      {{"Fernwatch", "menu", "one"}, "usage: Fernwatch ["},
      {{"Fernwatch", "--helpme"}, "usage: Fernwatch ["},
      {{"Fernwatch", "toolbar", "--help"}, "usage: Fernwatch ["},
      {{"bundle-register"},
       "bundle-register: usage: bundle-register [-u [--purge] | --force] BUNDLE... | --check "
       "[BUNDLE...] | --prune"},
      {{"bundle-register", "--bogus", "/x.app"}, "bundle-register: usage: bundle-register"},
      {{"bundle-open", "-x", "/x.app"}, "bundle-open: usage: bundle-open -n BUNDLE"},
      {{"bundle-open"}, "bundle-open: usage: bundle-open -n BUNDLE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.argv));
    auto result = run(binDir() + "/" + c.argv[0], c.argv, environmentWith({}));
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with(c.usage)) << result.err;
    EXPECT_EQ(lineCount(result.err), 1u) << result.err;
  }
}
