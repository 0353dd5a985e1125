/*
 * Checks two launcher decisions without really signalling, sleeping or exiting: the steps of a
 * restart, and which received signals are passed on to the child. The restart procedure is given a
 * platform that logs each request as text and answers with a preset command result, so a case
 * compares one whole ordered log with the expected one. The signal decision depends on its
 * arguments alone and is checked straight from a table.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>

#include "launcher/supervision.h"

using namespace launcher;
using common::task::ProgramEnding;

namespace {

constexpr const char* kRestartCommandPath = "/opt/test/bundle-open";

// Records what the restart procedure asks of the world, in order.
struct RecordingPlatform : RestartPlatform {
  // Handed back by runAndWait whatever it is asked to run; the default ending is the one the table
  // treats as success.
  common::Result<ProgramEnding> command = ProgramEnding{};
  // Compared as a whole, so a missing, extra or reordered request fails the case.
  std::vector<std::string> events;

  void clearRestartRequest() override { events.push_back("clear"); }
  common::Result<ProgramEnding> runAndWait(const std::string& path,
                                           const std::vector<std::string>& arguments,
                                           std::chrono::seconds bound) override {
    // The time bound is part of the text, so changing it breaks the match: "run
    // /opt/test/bundle-open -n /A/Example.app within 5 s".
    std::string e = "run " + path;
    for (const auto& a : arguments) e += " " + a;
    events.push_back(e + " within " + std::to_string(bound.count()) + " s");
    return command;
  }
  void signalChild(int signal) override { events.push_back("signal " + std::to_string(signal)); }
  void sleepMicroseconds(long us) override { events.push_back("sleep " + std::to_string(us)); }
  void writeError(std::string_view line) override {
    events.push_back("error " + std::string(line));
  }
  // Returns to the caller, unlike a real exit, so any request made after it would show up behind
  // "exit 0".
  void exitProcess(int status) override { events.push_back("exit " + std::to_string(status)); }
};

}  // namespace

TEST(RestartProcedure, RunsTheCommandThenTerminatesThenExits) {
  const std::string run =
      std::string("run ") + kRestartCommandPath + " -n /A/Example.app within 5 s";
  const std::string term = "signal " + std::to_string(SIGTERM);
  const std::string kill = "signal " + std::to_string(SIGKILL);
  const std::string path = kRestartCommandPath;
  struct Case {
    const char* name;
    // Only a positive id counts as a child. For 0 and -1 no signal may be logged: kill() would
    // take them as the caller's process group and as every process it may signal.
    int32_t childPID;
    common::Result<ProgramEnding> command;
    // A list that stops at the error line also proves that no signal, sleep or exit followed.
    std::vector<std::string> expected;
  } cases[] = {
      {"running child", 42, ProgramEnding{}, {"clear", run, term, "sleep 100000", kill, "exit 0"}},
      {"no child", 0, ProgramEnding{}, {"clear", run, "exit 0"}},
      {"negative id", -1, ProgramEnding{}, {"clear", run, "exit 0"}},
      // Without a new instance the child is left running and the launcher goes on.
      {"command cannot start",
       42,
       common::SystemError{"posix_spawn", ENOENT},
       {"clear", run,
        "error Could not run the restart command " + path + ": No such file or directory\n"}},
      {"command fails",
       42,
       ProgramEnding{1, 0},
       {"clear", run, "error The restart command " + path + " ended with status 1\n"}},
      {"command ends by a signal",
       42,
       ProgramEnding{0, SIGKILL},
       {"clear", run, "error The restart command " + path + " ended by signal 9\n"}},
      // Killed once the bound had passed: as for a command that failed.
      {"command does not end within the bound",
       42,
       ProgramEnding{0, SIGKILL, true},
       {"clear", run, "error The restart command " + path + " did not end within 5 s\n"}},
      // Its end was collected elsewhere: nothing tells that it succeeded.
      {"command's end cannot be collected",
       42,
       common::SystemError{"waitpid", ECHILD},
       {"clear", run,
        "error Could not run the restart command " + path + ": No child processes\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingPlatform platform;
    platform.command = c.command;
    runRestartProcedure(platform, kRestartCommandPath, "/A/Example.app", c.childPID);
    EXPECT_EQ(platform.events, c.expected);
  }
}

TEST(SignalForwarding, OnlyWhatAProcessSentGoesOnToTheChild) {
  // Also the sender in two rows: SI_USER from 1000 is forwarded but from 4242 is not, so the code
  // alone does not decide.
  constexpr pid_t kChild = 4242;
  struct Case {
    const char* name;
    int code;
    pid_t sender;
    bool forwarded;
  } cases[] = {
      {"kill from another process", SI_USER, 1000, true},
      {"sigqueue from another process", SI_QUEUE, 1000, true},
      {"tgkill from another process", SI_TKILL, 1000, true},
      {"kill from init", SI_USER, 1, true},
      {"the terminal (sent to the foreground group)", SI_KERNEL, 0, false},
      {"kill from the child itself", SI_USER, kChild, false},
      {"sigqueue from the child itself", SI_QUEUE, kChild, false},
      {"a timer", SI_TIMER, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(forwardsSignal(c.code, c.sender, kChild), c.forwarded);
  }
}
