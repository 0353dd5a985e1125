// The signals by which a session ends a client (TERM, INT, HUP, QUIT): sent
// to the launcher once its child runs, they go on to the child, and the
// launcher ends when the child does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/bundles.h"

using namespace test_support;

namespace {

std::string signalName(int signal) {
  switch (signal) {
    case SIGTERM:
      return "TERM";
    case SIGINT:
      return "INT";
    case SIGHUP:
      return "HUP";
    case SIGQUIT:
      return "QUIT";
  }
  return std::to_string(signal);
}

// Waits for the end of `pid`, which came to this process (a subreaper) when
// the launcher ended; its wait status, or -1.
int reapOrphan(pid_t pid) {
  int status = -1;
  bool reaped = eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; });
  return reaped ? status : -1;
}

class SessionSignals : public ::testing::Test {
 protected:
  // Orphans come to this process, so that a child left behind is seen.
  void SetUp() override { ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
  void TearDown() override { prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

}  // namespace

TEST_F(SessionSignals, EachReachesTheChildOnceAndTheLauncherEndsAfterIt) {
  // The child catches the signal and stays; a second one, sent to the
  // launcher once the first has arrived, ends it. Anything the launcher sent
  // twice would arrive before the second.
  struct Case {
    int signal;
    int then;
  } cases[] = {{SIGTERM, SIGHUP}, {SIGINT, SIGTERM}, {SIGHUP, SIGQUIT}, {SIGQUIT, SIGINT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(signalName(c.signal));
    LauncherWorld world;
    std::string events = world.root / "events";
    std::string caught = std::to_string(c.signal) + "," + std::to_string(c.then);
    Process launcher(world.clientExecutable,
                     {world.clientExecutable, "--wait", "--catch=" + caught,
                      "--exit-on=" + std::to_string(c.then)},
                     world.environment({"RECORDER_EVENTS=" + events}));
    ASSERT_TRUE(eventually([&] { return world.runs().size() == 1; }));
    pid_t child = world.runs()[0].pid;

    launcher.signal(c.signal);
    ASSERT_TRUE(eventually([&] { return readFile(events) == signalName(c.signal) + "\n"; }))
        << readFile(events);
    EXPECT_FALSE(launcher.hasEnded()) << "the launcher ended while its child ran";
    launcher.signal(c.then);

    auto result = launcher.wait();
    EXPECT_EQ(result.exitStatus, 0) << "signal " << result.termSignal;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(readFile(events), signalName(c.signal) + "\n" + signalName(c.then) + "\n");
    int status = reapOrphan(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

TEST_F(SessionSignals, AChildThatDoesNotCatchThemEndsByThem) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signalName(signal));
    LauncherWorld world;
    Process launcher(world.clientExecutable, {world.clientExecutable, "--wait"},
                     world.environment());
    ASSERT_TRUE(eventually([&] { return world.runs().size() == 1; }));
    pid_t child = world.runs()[0].pid;
    launcher.signal(signal);
    auto result = launcher.wait();
    EXPECT_EQ(result.exitStatus, 0) << "signal " << result.termSignal;
    EXPECT_EQ(result.err, "");
    int status = reapOrphan(child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
  }
}

TEST_F(SessionSignals, AChildThatIgnoresTermKeepsTheLauncherRunning) {
  LauncherWorld world;
  std::string events = world.root / "events";
  Process launcher(world.clientExecutable, {world.clientExecutable, "--wait", "--ignore-term"},
                   world.environment({"RECORDER_EVENTS=" + events}));
  ASSERT_TRUE(eventually([&] { return world.runs().size() == 1; }));
  pid_t child = world.runs()[0].pid;

  launcher.signal(SIGTERM);
  ASSERT_TRUE(eventually([&] { return readFile(events) == "TERM\n"; })) << readFile(events);
  EXPECT_FALSE(launcher.hasEnded());
  // Still supervising: the child's end ends it.
  kill(child, SIGKILL);
  auto result = launcher.wait();
  EXPECT_EQ(result.exitStatus, 0) << "signal " << result.termSignal;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(readFile(events), "TERM\n");
}

TEST_F(SessionSignals, WhatTheTerminalSentToTheGroupIsNotSentAgain) {
  // The launcher leads a session on a pseudo-terminal; Ctrl-C there sends
  // SIGINT to the whole foreground group, the child included.
  int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  std::string other = ptsname(terminal);

  LauncherWorld world;
  std::string events = world.root / "events";
  Process launcher(
      fixturePath("restricted_start"),
      {"restricted_start", "--controlling-terminal=" + other, "--", world.clientExecutable,
       "--wait", "--catch=" + std::to_string(SIGINT) + "," + std::to_string(SIGTERM),
       "--exit-on=" + std::to_string(SIGTERM)},
      world.environment({"RECORDER_EVENTS=" + events}));
  ASSERT_TRUE(eventually([&] { return world.runs().size() == 1; })) << launcher.errSoFar();

  ASSERT_EQ(write(terminal, "\x03", 1), 1);
  ASSERT_TRUE(eventually([&] { return readFile(events) == "INT\n"; })) << readFile(events);
  // The launcher handles its own copy before this one: a second INT would come first.
  launcher.signal(SIGTERM);
  auto result = launcher.wait();
  close(terminal);
  EXPECT_EQ(result.exitStatus, 0) << "signal " << result.termSignal;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(readFile(events), "INT\nTERM\n");
}
