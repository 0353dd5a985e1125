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
  // The file is read from the source tree through SOURCE_DIR, so the expected version follows the
  // changelog and no version is repeated in the tests.
  std::string changelog = readFile(std::string(SOURCE_DIR) + "/debian/changelog");
  std::smatch match;
  // The capture takes the text between the parentheses: a line that begins "brackwell (1.2-3)"
  // gives "1.2-3". Without a match the result is "?", which then shows up in the failed comparison
  // of the version test.
  if (!std::regex_search(changelog, match, std::regex("^brackwell \\(([^)]+)\\)"))) return "?";
  return match[1];
}

// Counts newline characters, so an unterminated last line is not counted: "a\nb" gives 1. An
// expected count of 1 therefore also requires the newline.
size_t lineCount(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

const char* const kTools[] = {"Fernwatch", "bundle-register", "bundle-open"};

}  // namespace

TEST(ToolConventions, HelpGoesToStandardOutputWithStatusZero) {
  for (std::string tool : kTools) {
    for (std::string option : {"--help", "-h"}) {
      SCOPED_TRACE(tool + " " + option);
      // The path picks the built binary, while argv[0] is the bare tool name that the usage line
      // must show.
      auto result = run(binDir() + "/" + tool, {tool, option}, environmentWith({}));
      EXPECT_EQ(result.exitStatus, 0) << result.err;
      EXPECT_EQ(result.err, "");
      EXPECT_TRUE(result.out.starts_with("usage: " + tool + " ")) << result.out;
      // More than three newlines means at least four ended lines, so a usage line, a blank line
      // and a single line of description would fail.
      EXPECT_GT(lineCount(result.out), 3u) << result.out;  // usage, blank line, description
    }
  }
}

// The same binary runs from the build folder and from inside an extension bundle. Both runs get
// the plain argv[0] "Fernwatch", so the differing note must come from where the executable lies.
TEST(ToolConventions, FernwatchsHelpSaysWhereTheCopyBelongs) {
  TempDir dir;
  std::string inBundle = dir / "C.app/Contents/PlugIns/FinderSync.appex/Contents/MacOS/Fernwatch";
  copyExecutable(binDir() + "/Fernwatch", inBundle);
  struct Case {
    std::string executable;
    std::string note;
  } cases[] = {
      {binDir() + "/Fernwatch",
       "This copy (" + binDir() + "/Fernwatch) lies in no extension bundle"},
      {inBundle, "This copy serves the extension bundle " +
                     (dir / "C.app/Contents/PlugIns/FinderSync.appex") + ".\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.executable);
    auto result = run(c.executable, {"Fernwatch", "--help"}, environmentWith({}));
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(result.out.find(c.note), std::string::npos) << result.out;
  }
}

TEST(ToolConventions, VersionIsTheChangelogsWithStatusZero) {
  std::string version = changelogVersion();
  for (std::string tool : kTools) {
    SCOPED_TRACE(tool);
    auto result = run(binDir() + "/" + tool, {tool, "--version"}, environmentWith({}));
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // The whole output is compared: version 1.2 must print exactly "bundle-open (Brackwell) 1.2\n"
    // for bundle-open.
    EXPECT_EQ(result.out, tool + " (Brackwell) " + version + "\n");
    EXPECT_EQ(result.err, "");
  }
}

// Each usage text is a prefix of the expected error. A row that ends in "\n" fixes the line to its
// end; the others leave the rest of the usage open. The toolbar row shows that --help after a
// command is an ordinary surplus argument.
TEST(ToolConventions, UsageErrorsGoToStandardErrorWithStatusTwo) {
  struct Case {
    std::vector<std::string> argv;
    std::string usage;
  } cases[] = {
      {{"Fernwatch", "menu", "one"},
       "Fernwatch: the menu kind \"one\" is no decimal number; usage: Fernwatch ["},
      {{"Fernwatch", "--helpme"}, "Fernwatch: unknown option \"--helpme\"; usage: Fernwatch ["},
      {{"Fernwatch", "toolbar", "--help"},
       "Fernwatch: unexpected argument \"--help\" after toolbar; usage: Fernwatch ["},
      {{"bundle-register"},
       "bundle-register: no bundle given; usage: bundle-register [-u [--purge] | --force | "
       "--update] BUNDLE... | --check [BUNDLE...] | --prune"},
      {{"bundle-register", "--bogus", "/x.app"},
       "bundle-register: unknown option \"--bogus\"; usage: bundle-register"},
      {{"bundle-open", "-x", "/x.app"},
       "bundle-open: unknown option \"-x\"; usage: bundle-open -n BUNDLE\n"},
      {{"bundle-open"}, "bundle-open: no bundle given; usage: bundle-open -n BUNDLE\n"},
      {{"bundle-open", "/x.app"},
       "bundle-open: -n is missing before \"/x.app\"; usage: bundle-open -n BUNDLE\n"},
      {{"bundle-open", "-n"}, "bundle-open: -n needs a BUNDLE; usage: bundle-open -n BUNDLE\n"},
      {{"bundle-open", "-n", "/x.app", "y"},
       "bundle-open: unexpected argument \"y\" after the bundle; usage: bundle-open -n "
       "BUNDLE\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.argv));
    // The row's first word serves twice, as the name of the binary to start and as its argv[0].
    auto result = run(binDir() + "/" + c.argv[0], c.argv, environmentWith({}));
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with(c.usage)) << result.err;
    EXPECT_EQ(lineCount(result.err), 1u) << result.err;
  }
}
