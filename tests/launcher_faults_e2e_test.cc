// The launcher when its surroundings fail it: a bus that never answers, no
// pidfd and no timer, a standard error that nobody reads; and the signal
// dispositions its child starts with.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "tests/support/bundles.h"
#include "tests/support/session_bus.h"

using namespace test_support;
using namespace std::chrono_literals;

namespace {

constexpr auto kPatience = 20s;

/// argv for `restricted_start` with `options` running the client of `world` with `arguments`.
std::vector<std::string> restricted(const LauncherWorld& world,
                                    const std::vector<std::string>& options,
                                    const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"restricted_start"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back("--");
  argv.push_back(world.clientExecutable);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

/// A listening socket that the kernel accepts connections on and nobody ever answers.
class StalledBus {
 public:
  StalledBus() {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = dir_ / "bus";
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd_, 16) != 0) {
      throw std::runtime_error("stalled bus socket");
    }
    address_ = "unix:path=" + path;
  }
  ~StalledBus() { close(fd_); }
  std::string environmentEntry() const { return "DBUS_SESSION_BUS_ADDRESS=" + address_; }

 private:
  TempDir dir_;
  int fd_ = -1;
  std::string address_;
};

// The mask of one signal as /proc/<pid>/status shows it.
std::string signalMask(const std::vector<int>& signals) {
  unsigned long long mask = 0;
  for (int s : signals) mask |= 1ULL << (s - 1);
  char text[17];
  snprintf(text, sizeof text, "%016llx", mask);
  return text;
}

// The standard signals (1 to 31) of the mask on the line `name` of a
// /proc/<pid>/status text, in the same form.
std::string standardSignals(const std::string& status, const std::string& name) {
  auto at = status.find(name);
  if (at == std::string::npos) return "none";
  unsigned long long mask = std::stoull(status.substr(at + name.size()), nullptr, 16);
  char text[17];
  snprintf(text, sizeof text, "%016llx", mask & 0x7fffffffULL);
  return text;
}

}  // namespace

TEST(LauncherFaults, AStalledBusDoesNotHoldTheChildBack) {
  StalledBus bus;
  LauncherWorld world;
  Process launcher(world.clientExecutable, {world.clientExecutable, "--wait"},
                   world.environment({bus.environmentEntry()}));
  // Well within the patience: the bus's set-up is bounded (about a second).
  ASSERT_TRUE(eventually([&] { return world.runs().size() == 1; }, kPatience))
      << launcher.errSoFar();
  kill(world.runs()[0].pid, SIGTERM);
  auto result = launcher.wait(kPatience);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");  // set-up prints nothing
}

TEST(LauncherFaults, WithoutPidfdAndTimerTheLauncherStillSupervises) {
  const std::string timerLine =
      "Could not create the restart poll's timer: Too many open files; the main loop polls "
      "instead\n";
  struct Case {
    const char* name;
    std::vector<std::string> denied;
    std::string expectedErr;
  } cases[] = {
      {"no pidfd", {"--deny=pidfd_open"}, ""},
      {"no pidfd and no timer", {"--deny=pidfd_open,timerfd_create"}, timerLine},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      SCOPED_TRACE("the child's end ends the launcher");
      LauncherWorld world;
      auto result = run(fixturePath("restricted_start"),
                        restricted(world, c.denied, {"--exit-status=3"}), world.environment());
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_EQ(result.err, c.expectedErr);
      EXPECT_EQ(world.runs().size(), 1u);
    }
    {
      SCOPED_TRACE("SIGUSR1 restarts");
      LauncherWorld world(true, "com.example.client", fixturePath("launcher_recording_opener"));
      std::string events = world.root / "events";
      Process launcher(fixturePath("restricted_start"),
                       restricted(world, c.denied, {"--wait", "--ignore-term"}),
                       world.environment({"RECORDER_EVENTS=" + events}));
      ASSERT_TRUE(eventually([&] { return world.runs().size() == 1; }, kPatience));
      pid_t child = world.runs()[0].pid;
      launcher.signal(SIGUSR1);
      auto result = launcher.wait(kPatience);
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_EQ(result.err, c.expectedErr);
      EXPECT_EQ(readFile(events), "open -n " + world.client + "\nopen done\nTERM\n");
      // Killed through its id, which stayed its own: it was never reaped.
      EXPECT_TRUE(eventually(
          [&] {
            // Gone, or a zombie waiting for whoever inherited it.
            std::string stat = readFile("/proc/" + std::to_string(child) + "/stat");
            auto close = stat.rfind(')');
            return close == std::string::npos || stat.substr(close + 2, 1) == "Z";
          },
          kPatience));
    }
  }
}

TEST(LauncherFaults, AStandardErrorThatNobodyReadsNeverHoldsTheLauncher) {
  struct Case {
    const char* name;
    bool restart;  // else the child ends
  } cases[] = {{"SIGUSR1", true}, {"the child's end", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateSessionBus bus;
    LauncherWorld world(true, "com.example.client", fixturePath("launcher_recording_opener"));
    std::string events = world.root / "events";
    Process launcher(fixturePath("restricted_start"),
                     restricted(world, {"--unread-stderr"}, {"--wait", "--ignore-term"}),
                     world.environment({bus.environmentEntry(), "RECORDER_EVENTS=" + events}));
    ASSERT_TRUE(eventually([&] { return world.runs().size() == 1; }, kPatience));
    pid_t child = world.runs()[0].pid;

    // Each bad payload is one line of about 40 bytes: 3000 of them are
    // more than a pipe holds.
    NotificationPoster poster(bus);
    for (int i = 0; i < 3000; ++i) ASSERT_TRUE(poster.post("not JSON"));
    // The bus delivers in order: once a later payload has been relayed, all
    // of these have been handled (and their lines written or kept).
    NotificationService service(bus);
    ASSERT_TRUE(poster.post(R"({"title":"after","body":"B"})"));
    ASSERT_TRUE(eventually([&] { return service.calls().size() == 1; }, kPatience));

    if (c.restart) {
      launcher.signal(SIGUSR1);
    } else {
      kill(child, SIGKILL);
    }
    auto result = launcher.wait(kPatience);
    EXPECT_EQ(result.exitStatus, 0) << "signal " << result.termSignal;
    if (c.restart) {
      EXPECT_EQ(readFile(events), "open -n " + world.client + "\nopen done\nTERM\n");
    }
  }
}

TEST(LauncherFaults, LinesThatCouldNotBeKeptAreCountedInOneLine) {
  // Standard error is a FIFO that the test leaves unread while 3000 lines
  // are due (more than the pipe and the launcher's queue hold), then reads.
  TempDir dir;
  std::string fifo = dir / "stderr";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  PrivateSessionBus bus;
  LauncherWorld world;
  Process launcher(fixturePath("restricted_start"),
                   restricted(world, {"--stderr=" + fifo}, {"--wait"}),
                   world.environment({bus.environmentEntry()}));
  ASSERT_TRUE(eventually([&] { return world.runs().size() == 1; }, kPatience));
  constexpr int kBadPayloads = 3000;
  NotificationPoster poster(bus);
  for (int i = 0; i < kBadPayloads; ++i) ASSERT_TRUE(poster.post("not JSON"));
  NotificationService service(bus);
  ASSERT_TRUE(poster.post(R"({"title":"after","body":"B"})"));
  ASSERT_TRUE(eventually([&] { return service.calls().size() == 1; }, kPatience));

  const std::string countSuffix =
      " lines could not be written to standard error: it was not being read\n";
  std::string text;
  ASSERT_TRUE(eventually(
      [&] {
        char buffer[65536];
        for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
        return text.ends_with(countSuffix);
      },
      kPatience))
      << text.size();
  close(reader);
  kill(world.runs()[0].pid, SIGTERM);
  EXPECT_EQ(launcher.wait(kPatience).exitStatus, 0);

  // Every line whole: the decode-failure line, written or counted, and the
  // count once, last.
  std::istringstream lines(text);
  int written = 0, counted = -1, others = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line == "Failed to decode notification payload") {
      ++written;
    } else if (line.ends_with(countSuffix.substr(0, countSuffix.size() - 1)) && counted < 0) {
      counted = std::stoi(line);
    } else {
      ++others;
    }
  }
  EXPECT_EQ(others, 0) << text.substr(0, 200);
  EXPECT_GT(counted, 0);
  EXPECT_EQ(written + counted, kBadPayloads);
}

TEST(LauncherFaults, TheChildStartsWithTheLaunchersSignalDispositions) {
  // Started so on a session bus (whose client library might change
  // dispositions); the launcher itself ignores SIGPIPE, catches SIGUSR1 and
  // blocks the signals it passes on. The child must see what the recorder
  // sees when started the same way without the launcher.
  struct Case {
    const char* name;
    std::vector<int> ignored;
    std::vector<int> blocked;
  } cases[] = {
      {"as a session starts it", {}, {}},
      {"SIGHUP ignored, SIGUSR2 blocked", {SIGHUP}, {SIGUSR2}},
      {"as a background job, SIGTERM blocked", {SIGINT, SIGQUIT}, {SIGTERM}},
  };
  PrivateSessionBus bus;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> options;
    for (int s : c.ignored) options.push_back("--ignore=" + std::to_string(s));
    for (int s : c.blocked) options.push_back("--block=" + std::to_string(s));
    LauncherWorld world;
    std::vector<std::string> direct{"restricted_start"};
    direct.insert(direct.end(), options.begin(), options.end());
    direct.insert(direct.end(), {"--", world.varnhold, "--record-signals"});
    ASSERT_EQ(run(fixturePath("restricted_start"), direct, world.environment()).exitStatus, 0);
    std::string reference = readFile(world.varnhold + ".signals");
    ASSERT_NE(reference.find("SigIgn:\t"), std::string::npos) << reference;
    std::remove((world.varnhold + ".signals").c_str());

    auto result =
        run(fixturePath("restricted_start"), restricted(world, options, {"--record-signals"}),
            world.environment({bus.environmentEntry()}));
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(readFile(world.varnhold + ".signals"), reference);
    // The reference itself shows what was asked for (of the standard signals:
    // the C library's own may be ignored by whoever started the tests).
    EXPECT_EQ(standardSignals(reference, "SigBlk:"), signalMask(c.blocked)) << reference;
    EXPECT_EQ(standardSignals(reference, "SigIgn:"), signalMask(c.ignored)) << reference;
  }
}
