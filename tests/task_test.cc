// Running a program and waiting for its end, with and without a bound, with
// real programs.
#include "common/task.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>

using namespace std::chrono_literals;
using common::task::ProgramEnding;

namespace {

// Restores SIGCHLD's disposition when the test is done with it.
class ChildSignalIgnored {
 public:
  ChildSignalIgnored() { previous_ = signal(SIGCHLD, SIG_IGN); }
  ~ChildSignalIgnored() { signal(SIGCHLD, previous_); }

 private:
  sighandler_t previous_;
};

}  // namespace

TEST(Task, TellsHowTheProgramEnded) {
  struct Case {
    const char* name;
    const char* script;
    std::optional<std::chrono::milliseconds> bound;
    ProgramEnding expected;
  } cases[] = {
      {"exits 0", "exit 0", std::nullopt, {0, 0, false}},
      {"exits 3", "exit 3", std::nullopt, {3, 0, false}},
      {"killed by TERM", "kill -TERM $$", std::nullopt, {0, SIGTERM, false}},
      {"ends within its bound", "exit 4", 20000ms, {4, 0, false}},
      {"killed by KILL itself within its bound", "kill -KILL $$", 20000ms, {0, SIGKILL, false}},
      // Sleeps far past its bound: only the kill ends it.
      {"outlives its bound", "exec sleep 30", 200ms, {0, SIGKILL, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto started = common::task::start("/bin/sh", {"-c", c.script});
    ASSERT_TRUE(started) << started.error().line();
    auto ended = common::task::waitForEnding(started.value(), c.bound);
    ASSERT_TRUE(ended) << ended.error().line();
    EXPECT_EQ(ended.value(), c.expected);
    EXPECT_EQ(ended.value().succeeded(), c.expected == ProgramEnding{});
  }
}

TEST(Task, AnEndCollectedElsewhereIsAFailure) {
  // With SIGCHLD ignored the kernel collects the program: nothing tells how
  // it ended, so it must not count as a success.
  for (std::optional<std::chrono::milliseconds> bound :
       {std::optional<std::chrono::milliseconds>{}, std::optional{20000ms}}) {
    SCOPED_TRACE(bound ? "with a bound" : "without a bound");
    ChildSignalIgnored ignored;
    auto started = common::task::start("/bin/sh", {"-c", "exit 1"});
    ASSERT_TRUE(started);
    auto ended = common::task::waitForEnding(started.value(), bound);
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error(), (common::SystemError{"waitpid", ECHILD}));
  }
  ChildSignalIgnored ignored;
  auto ran = common::task::runAndWait("/bin/sh", {"-c", "exit 0"});
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().errnum, ECHILD);
}

TEST(Task, AProgramThatCannotStartIsAFailure) {
  auto started = common::task::start("/nonexistent/program", {});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), (common::SystemError{"posix_spawn", ENOENT}));
}
