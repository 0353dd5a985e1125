// The launcher when its surroundings fail it: a bus that never answers, no
// pidfd and no timer, a standard error that nobody reads, a restart command
// that does not end, SIGCHLD ignored by whoever started it, an event loop
// that cannot wait; and the signal dispositions its child starts with.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sstream>

#include "common/scoped_fd.h"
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

// The process ids whose parent is `parent`.
std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> children;
  DIR* proc = opendir("/proc");
  if (!proc) return children;
  while (dirent* entry = readdir(proc)) {
    pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    // After the name: the state, then the parent's id.
    std::istringstream fields(stat.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    if (fields >> state >> ppid && ppid == parent) children.push_back(pid);
  }
  closedir(proc);
  return children;
}

// Whether `pid` names a process (a zombie included).
bool processExists(pid_t pid) {
  return access(("/proc/" + std::to_string(pid)).c_str(), F_OK) == 0;
}

// Whether `pid` runs (it exists and is no zombie).
bool running(pid_t pid) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' &&
         stat[close + 2] != 'X';
}

// Kills `pid` when it is still a copy of the program `name`: what a failed
// test leaves behind.
void killLeftover(pid_t pid, const std::string& name) {
  if (pid > 0 &&
      readFile("/proc/" + std::to_string(pid) + "/cmdline").find(name) != std::string::npos) {
    kill(pid, SIGKILL);
  }
}

// Runs `action` when it goes out of scope: cleaning up after a test that failed half-way.
class AtEnd {
 public:
  explicit AtEnd(std::function<void()> action) : action_(std::move(action)) {}
  ~AtEnd() { action_(); }
  AtEnd(const AtEnd&) = delete;
  AtEnd& operator=(const AtEnd&) = delete;

 private:
  std::function<void()> action_;
};

// A FIFO to stand for the launcher's standard error, with its reader open
// (without waiting) and left unread until the test reads it.
struct UnreadFifo {
  TempDir dir;
  std::string path = dir / "stderr";
  common::ScopedFD reader;
  UnreadFifo() {
    if (mkfifo(path.c_str(), 0600) == 0) {
      reader.reset(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    }
  }
};

// Fills the pipe behind the FIFO at `path` (whose reader is open) to the
// last byte, through a writer of its own that never waits; what it wrote.
std::string fillPipe(const std::string& path) {
  int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (writer < 0) return "";
  std::string written;
  for (size_t chunk : {size_t{4096}, size_t{1}}) {
    std::string bytes(chunk, 'x');
    while (write(writer, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) {
      written += bytes;
    }
  }
  close(writer);
  return written;
}

// Reads what the FIFO's reader `fd` holds until the text read ends with `suffix`.
bool readUntil(int fd, std::string& text, const std::string& suffix) {
  return eventually(
      [&] {
        char buffer[65536];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
        return text.ends_with(suffix);
      },
      kPatience);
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
  UnreadFifo fifo;
  ASSERT_TRUE(fifo.reader.isValid());
  PrivateSessionBus bus;
  LauncherWorld world;
  Process launcher(fixturePath("restricted_start"),
                   restricted(world, {"--stderr=" + fifo.path}, {"--wait"}),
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
  ASSERT_TRUE(readUntil(fifo.reader.get(), text, countSuffix)) << text.size();
  fifo.reader.reset();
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
      // The launcher itself takes SIGCHLD's default action, not its child.
      {"SIGCHLD ignored", {SIGCHLD}, {}},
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

TEST(LauncherFaults, ARestartCommandBlockedOnAFullStandardErrorIsEndedAfterTheBound) {
  // The real opener fails (the client's executable is gone) and blocks
  // writing its line to the launcher's standard error, a pipe that is full.
  // A TERM sent to the launcher meanwhile reaches the child once the bound
  // has passed and the opener has been ended; the child goes on.
  UnreadFifo fifo;
  ASSERT_TRUE(fifo.reader.isValid());
  LauncherWorld world;
  std::string events = world.root / "events";
  Process launcher(
      fixturePath("restricted_start"),
      restricted(world, {"--stderr=" + fifo.path},
                 {"--wait", "--catch=" + std::to_string(SIGTERM) + "," + std::to_string(SIGHUP),
                  "--exit-on=" + std::to_string(SIGHUP)}),
      world.environment({"RECORDER_EVENTS=" + events}));
  ASSERT_TRUE(eventually([&] { return world.runs().size() == 1; }, kPatience));
  pid_t child = world.runs()[0].pid;
  AtEnd leftovers([&] { killLeftover(child, "Varnhold"); });
  ASSERT_EQ(std::rename(world.clientExecutable.c_str(), (world.clientExecutable + ".away").c_str()),
            0);
  std::string filler = fillPipe(fifo.path);
  ASSERT_FALSE(filler.empty());

  launcher.signal(SIGUSR1);
  pid_t opener = 0;
  ASSERT_TRUE(eventually(
      [&] {
        for (pid_t pid : childrenOf(launcher.pid())) {
          if (pid != child) opener = pid;
        }
        return opener != 0;
      },
      kPatience));
  launcher.signal(SIGTERM);
  // Not passed on while the opener is still there: the launcher waits for it.
  std::string before = readFile(events);
  if (processExists(opener)) {
    EXPECT_EQ(before, "");
  }

  const std::string line =
      "The restart command " + binDir() + "/bundle-open did not end within 5 s\n";
  bool passedOn = eventually([&] { return readFile(events) == "TERM\n"; }, kPatience);
  EXPECT_TRUE(passedOn) << readFile(events);
  std::string text;
  EXPECT_TRUE(readUntil(fifo.reader.get(), text, line))
      << text.substr(std::min(text.size(), filler.size()));
  // The opener, killed while blocked, wrote nothing; the launcher one line.
  EXPECT_TRUE(text == filler + line) << text.substr(std::min(text.size(), filler.size()));
  EXPECT_FALSE(processExists(opener)) << "the opener was not collected";
  EXPECT_TRUE(running(child));
  EXPECT_FALSE(launcher.hasEnded());

  launcher.signal(SIGHUP);
  auto result = launcher.wait(kPatience);
  fifo.reader.reset();
  EXPECT_EQ(result.exitStatus, 0) << "signal " << result.termSignal;
  EXPECT_EQ(readFile(events), "TERM\nHUP\n");
}

TEST(LauncherFaults, ARestartCommandThatNeverEndsIsEndedAndTheChildKept) {
  LauncherWorld world(true, "com.example.client", fixturePath("launcher_recording_opener"));
  std::string events = world.root / "events";
  Process launcher(world.clientExecutable, {world.clientExecutable, "--wait", "--ignore-term"},
                   world.environment({"RECORDER_EVENTS=" + events}));
  ASSERT_TRUE(eventually([&] { return world.runs().size() == 1; }, kPatience));
  pid_t child = world.runs()[0].pid;
  pid_t opener = 0;
  AtEnd leftovers([&] {
    killLeftover(opener, "opener_recorder");
    killLeftover(child, "Varnhold");
  });
  writeFile(events + ".hang", "");

  const std::string line =
      "The restart command " + fixturePath("opener_recorder") + " did not end within 5 s\n";
  launcher.signal(SIGUSR1);
  bool written = eventually([&] { return launcher.errSoFar() == line; }, kPatience);
  std::string hung = readFile(events);
  if (auto at = hung.find("open hangs "); at != std::string::npos) {
    opener = static_cast<pid_t>(std::atoi(hung.c_str() + at + 11));
  }
  ASSERT_TRUE(written) << launcher.errSoFar();
  EXPECT_EQ(hung, "open -n " + world.client + "\nopen hangs " + std::to_string(opener) + "\n");
  EXPECT_FALSE(processExists(opener)) << "the opener was not collected";
  EXPECT_TRUE(running(child));
  EXPECT_FALSE(launcher.hasEnded());

  // A later request tries again.
  launcher.signal(SIGUSR1);
  auto result = launcher.wait(kPatience);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, line);
  EXPECT_EQ(readFile(events), hung + "open -n " + world.client + "\nopen done\nTERM\n");
}

TEST(LauncherFaults, StartedWithSigchldIgnoredAFailedRestartKeepsTheChild) {
  // A parent may leave SIGCHLD ignored across exec; the opener's failure must
  // still be seen as one.
  LauncherWorld world;
  std::string events = world.root / "events";
  Process launcher(
      fixturePath("restricted_start"),
      restricted(world, {"--ignore=" + std::to_string(SIGCHLD)}, {"--wait", "--ignore-term"}),
      world.environment({"RECORDER_EVENTS=" + events}));
  ASSERT_TRUE(eventually([&] { return world.runs().size() == 1; }, kPatience));
  pid_t child = world.runs()[0].pid;
  AtEnd leftovers([&] { killLeftover(child, "Varnhold"); });
  std::string moved = world.clientExecutable + ".away";
  ASSERT_EQ(std::rename(world.clientExecutable.c_str(), moved.c_str()), 0);

  const std::string line = "The restart command " + binDir() + "/bundle-open ended with status 1\n";
  launcher.signal(SIGUSR1);
  EXPECT_TRUE(eventually([&] { return launcher.errSoFar().ends_with(line); }, kPatience))
      << launcher.errSoFar();
  EXPECT_FALSE(launcher.hasEnded());
  EXPECT_TRUE(running(child));
  EXPECT_EQ(readFile(events), "");

  // Back in place, the restart goes through.
  ASSERT_EQ(std::rename(moved.c_str(), world.clientExecutable.c_str()), 0);
  launcher.signal(SIGUSR1);
  auto result = launcher.wait(kPatience);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(readFile(events), "TERM\n");
  EXPECT_TRUE(eventually([&] { return world.runs().size() == 2; }, kPatience));
}

TEST(LauncherFaults, AnEventLoopThatCannotWaitEndsTheLauncherWithOneLine) {
  const std::string line =
      "The main loop stopped: Too many open files; the launcher ends and leaves the child "
      "running\n";
  const std::string timerLine =
      "Could not create the restart poll's timer: Too many open files; the main loop polls "
      "instead\n";
  struct Case {
    const char* name;
    std::string denied;
    std::string expectedErr;
  } cases[] = {
      {"the loop", "--deny=epoll_wait", line},
      {"the poll without a timer", "--deny=epoll_wait,timerfd_create", timerLine + line},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LauncherWorld world;
    auto result = run(fixturePath("restricted_start"), restricted(world, {c.denied}, {"--wait"}),
                      world.environment(), kPatience);
    // The child was started, and is left running.
    EXPECT_TRUE(eventually([&] { return world.runs().size() == 1; }, kPatience));
    for (const auto& r : world.runs()) {
      EXPECT_TRUE(running(r.pid));
      killLeftover(r.pid, "Varnhold");
    }
    EXPECT_EQ(result.exitStatus, 1) << "signal " << result.termSignal;
    EXPECT_EQ(result.err, c.expectedErr);
  }
}
