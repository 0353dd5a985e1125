// The command-line conventions of the tools a user runs (Fernwatch,
// bundle-register, bundle-open): --help, --version, usage errors. The
// launcher is left out on purpose: all of its arguments go to the child.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <regex>

#include "common/argument_vector.h"
#include "tests/support/test_support.h"

using namespace test_support;

namespace {

// The one version, as debian/changelog's first line gives it.
std::string changelogVersion() {
  // The changelog needs a name of its own here because the match holds iterators into it.
  // Returning match[1] copies the text out before the string goes away.
  std::string changelog = readFile(std::string(SOURCE_DIR) + "/debian/changelog");
  std::smatch match;
  // Captures what stands between the parentheses: a line starting "brackwell (1.2) " would give
  // "1.2". When nothing matches, the "?" ends up in the expected --version output and makes that
  // comparison fail.
  if (!std::regex_search(changelog, match, std::regex("^brackwell \\(([^)]+)\\)"))) return "?";
  return match[1];
}

// Counts newline characters, so a last line without its newline is not counted.
size_t lineCount(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

const char* const kTools[] = {"Fernwatch", "bundle-register", "bundle-open"};

}  // namespace

TEST(ToolConventions, HelpGoesToStandardOutputWithStatusZero) {
  for (std::string tool : kTools) {
    for (std::string option : {"--help", "-h"}) {
      SCOPED_TRACE(tool + " " + option);
      auto result = run(binDir() + "/" + tool, {tool, option}, environmentWith({}));
      EXPECT_EQ(result.exitStatus, 0) << result.err;
      EXPECT_EQ(result.err, "");
      // The space after the tool's name is part of the check, so a longer name that merely begins
      // the same does not pass.
      EXPECT_TRUE(result.out.starts_with("usage: " + tool + " ")) << result.out;
      EXPECT_GT(lineCount(result.out), 3u) << result.out;  // usage, blank line, description
    }
  }
}

TEST(ToolConventions, FernwatchsHelpSaysWhereTheCopyBelongs) {
  TempDir dir;
  std::string inBundle = dir / "C.app/Contents/PlugIns/FinderSync.appex/Contents/MacOS/Fernwatch";
  // Both rows run the same program with the same argv[0] and differ in where the file lies. The
  // note therefore has to come from the executable's own location and not from the name it was
  // called by.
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

namespace {

// Runs `path` with its standard error on a new pseudo-terminal (standard
// output to a pipe) and gives what reached the terminal, its line ends as
// "\n", and the exit status.
std::pair<std::string, int> runWithTerminalStandardError(const std::string& path,
                                                         const std::vector<std::string>& argv) {
  // O_NOCTTY keeps the terminal from becoming the test's controlling terminal. The other side can
  // be opened by name only after grantpt and unlockpt have succeeded.
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return {"no terminal", -1};
  int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input and output go to /dev/null, so what arrives at the terminal is standard error
  // alone. The copies made by dup2 lose the close-on-exec flag, while the originals keep it and
  // vanish in the child.
  posix_spawn_file_actions_adddup2(&actions, devNull, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, devNull, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, terminal, STDERR_FILENO);
  common::ArgumentVector args(argv);
  auto env = environmentWith({});
  common::ArgumentVector envp(env);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // This process's own descriptor counts too: if it stayed open, the read loop below would block
  // for good once the child had ended.
  close(terminal);
  close(devNull);
  if (spawned != 0) return {"not started", -1};
  // Once every descriptor of the terminal's side is closed, reading gives EIO.
  std::string text;
  char buffer[4096];
  for (;;) {
    // Reading to the end comes before waitpid. A child that filled the terminal's buffer would
    // block in its write, and waiting for it first would then never finish.
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  // A terminal turns "\n" into "\r\n" on output by default, so the carriage returns go before the
  // text is compared.
  std::erase(text, '\r');
  // A child killed by a signal gives -1, which no expected exit status equals.
  return {text, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

}  // namespace

TEST(ToolConventions, FernwatchTypedAloneAtATerminalPointsToHelp) {
  TempDir dir;
  std::string inBundle = dir / "C.app/Contents/PlugIns/FinderSync.appex/Contents/MacOS/Fernwatch";
  copyExecutable(binDir() + "/Fernwatch", inBundle);
  // The hint is expected when three things come together: standard error is a terminal, there is
  // no request, and the copy lies outside an extension bundle. The rows and the run without a
  // terminal each take one of these away.
  const std::string hint =
      "Fernwatch: no request given, and this copy lies in no extension bundle; see Fernwatch "
      "--help\n";
  struct Case {
    const char* name;
    std::string executable;
    std::vector<std::string> arguments;
    bool hinted;
  } cases[] = {
      {"the template, no request", binDir() + "/Fernwatch", {}, true},
      {"the template, a request", binDir() + "/Fernwatch", {"toolbar"}, false},
      {"in an extension bundle, no request", inBundle, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv{"Fernwatch"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    auto [terminal, status] = runWithTerminalStandardError(c.executable, argv);
    // Status 0 holds for the hinted row too: a missing request is no usage error, which would give
    // 2.
    EXPECT_EQ(status, 0) << terminal;
    // The extension's start-up log stays as it is, first.
    EXPECT_TRUE(terminal.starts_with("FinderSyncExtension config loaded - ")) << terminal;
    // The "]\n" in front ties the hint to the end of the log's last line, so nothing may come
    // between them. The log has three lines, and the hint makes four.
    EXPECT_EQ(terminal.ends_with("]\n" + hint), c.hinted) << terminal;
    EXPECT_EQ(std::count(terminal.begin(), terminal.end(), '\n'), c.hinted ? 4 : 3) << terminal;
  }
  // Without a terminal, the start-up log alone.
  auto result = run(binDir() + "/Fernwatch", {"Fernwatch"}, environmentWith({}));
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 3) << result.err;
  EXPECT_EQ(result.err.find(hint), std::string::npos) << result.err;
}

TEST(ToolConventions, VersionIsTheChangelogsWithStatusZero) {
  std::string version = changelogVersion();
  for (std::string tool : kTools) {
    SCOPED_TRACE(tool);
    auto result = run(binDir() + "/" + tool, {tool, "--version"}, environmentWith({}));
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // The whole output is compared, so anything before or after the one version line fails.
    EXPECT_EQ(result.out, tool + " (Brackwell) " + version + "\n");
    EXPECT_EQ(result.err, "");
  }
}

// A row's text is the beginning of the expected message. Where it ends in a newline it fixes the
// complete line; where it stops inside the usage, as after "Fernwatch [", the rest is left open.
// The row with "toolbar --help" shows that --help counts as an option in first place and is an
// unexpected argument after a request.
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
       "bundle-register: no bundle given; usage: bundle-register [--system] [-u [--purge] | "
       "--force] "
       "BUNDLE... | --update BUNDLE... | --check [BUNDLE...] | --prune"},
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
    // argv[0] serves twice: as the program's file name below binDir() and as the name it is called
    // by.
    auto result = run(binDir() + "/" + c.argv[0], c.argv, environmentWith({}));
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with(c.usage)) << result.err;
    // Exactly one newline: the problem and the usage share a line, and the full help is not
    // printed after them.
    EXPECT_EQ(lineCount(result.err), 1u) << result.err;
  }
}
