// Starting a program as the launcher was started, SIGCHLD included, with
// real programs. Each test runs in a process of its own (ctest), so that
// the start-up record and the dispositions changed here touch no other test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

#include "common/argument_vector.h"
#include "common/task.h"
#include "launcher/start_signals.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace {

// The set of signals a process ignores, as /proc/<pid>/status shows it.
std::string ignoredSignalsLine(const std::string& statusText) {
  size_t at = statusText.find("SigIgn:");
  if (at == std::string::npos) return "";
  return statusText.substr(at, statusText.find('\n', at) - at);
}

bool ignoresSigchld(const std::string& line) {
  unsigned long long mask = std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
  return (mask >> (SIGCHLD - 1)) & 1ULL;
}

// Starts the program through SpawnAsStarted as the launcher does, after a
// start with SIGCHLD ignored or not; the spawn's result.
int spawnAfterStart(bool startedIgnoringSigchld, const std::vector<std::string>& texts,
                    pid_t& pid) {
  (void)signal(SIGCHLD, startedIgnoringSigchld ? SIG_IGN : SIG_DFL);
  launcher::recordStartSignalDispositions();
  common::ArgumentVector argv(texts);
  launcher::SpawnAsStarted spawn;
  return spawn.spawn(pid, texts[0].c_str(), argv.data(), environ);
}

}  // namespace

TEST(SpawnAsStarted, TheProgramIgnoresSigchldAsTheLauncherWasStartedAndTheLauncherNever) {
  for (bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "started with SIGCHLD ignored" : "started with SIGCHLD default");
    pid_t pid = 0;
    // The spawn returns once the program runs: its dispositions are set.
    ASSERT_EQ(spawnAfterStart(ignored, {"/bin/sleep", "30"}, pid), 0);
    std::string line =
        ignoredSignalsLine(test_support::readFile("/proc/" + std::to_string(pid) + "/status"));
    // The launcher itself collects what it started: the kernel never does.
    EXPECT_EQ(signal(SIGCHLD, SIG_DFL), SIG_DFL);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    auto ended = common::task::waitForEnding(pid);
    ASSERT_TRUE(ended) << ended.error().description();
    EXPECT_EQ(ended.value().signal, SIGKILL);
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(ignoresSigchld(line), ignored) << line;
  }
}

TEST(SpawnAsStarted, AProgramThatCannotBeExecutedIsTheSpawnsErrorAndLeavesNoProcess) {
  for (bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "started with SIGCHLD ignored" : "started with SIGCHLD default");
    pid_t pid = 0;
    EXPECT_EQ(spawnAfterStart(ignored, {"/nonexistent/program"}, pid), ENOENT);
    // Nothing of it is left to collect.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }
}
