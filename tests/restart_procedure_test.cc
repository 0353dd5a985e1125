#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>

#include "launcher/supervision.h"

using namespace brackwell;

namespace {

constexpr const char* kRestartCommandPath = "/opt/test/bundle-open";

// Records what the restart procedure asks of the world, in order.
struct RecordingPlatform : RestartPlatform {
  bool commandStarts = true;
  std::vector<std::string> events;

  platform::Result<void> runAndWait(const std::string& path,
                                    const std::vector<std::string>& arguments) override {
    std::string e = "run " + path;
    for (const auto& a : arguments) e += " " + a;
    events.push_back(e);
    if (!commandStarts) return platform::SystemError{"posix_spawn", ENOENT};
    return {};
  }
  void signalChild(int signal) override { events.push_back("signal " + std::to_string(signal)); }
  void sleepMicroseconds(long us) override { events.push_back("sleep " + std::to_string(us)); }
  void writeError(std::string_view line) override {
    events.push_back("error " + std::string(line));
  }
  void exitProcess(int status) override { events.push_back("exit " + std::to_string(status)); }
};

}  // namespace

TEST(RestartProcedure, RunsTheCommandThenTerminatesThenExits) {
  const std::string run = std::string("run ") + kRestartCommandPath + " -n /A/Example.app";
  const std::string term = "signal " + std::to_string(SIGTERM);
  const std::string kill = "signal " + std::to_string(SIGKILL);
  struct Case {
    const char* name;
    int32_t childPID;
    bool commandStarts;
    std::vector<std::string> expected;
  } cases[] = {
      {"running child", 42, true, {run, term, "sleep 100000", kill, "exit 0"}},
      {"no child", 0, true, {run, "exit 0"}},
      {"negative id", -1, true, {run, "exit 0"}},
      {"command cannot start",
       42,
       false,
       {run, "error " + restartCommandFailureLine(kRestartCommandPath, "No such file or directory"),
        term, "sleep 100000", kill, "exit 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingPlatform platform;
    platform.commandStarts = c.commandStarts;
    runRestartProcedure(platform, kRestartCommandPath, "/A/Example.app", c.childPID);
    EXPECT_EQ(platform.events, c.expected);
  }
}
