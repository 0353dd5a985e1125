// The launcher on a bus that misbehaves: a stand-in bus socket of the tests'
// own that closes, half-closes, stalls, sends what is no message or never
// accepts; a real bus daemon that stops while the launcher writes to it;
// posts too large for the launcher's address space or carrying a
// descriptor; descriptors of any number left open by the launcher's parent;
// bus addresses that must be unescaped. In every row the child starts,
// SIGTERM reaches it, its end ends the launcher, and the launcher does not spin.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "tests/support/bundles.h"
#include "tests/support/session_bus.h"

using namespace test_support;
using namespace std::chrono_literals;

namespace {

constexpr auto kPatience = 10s;
const std::string kDecodeFailureLine = "Failed to decode notification payload\n";

// The CPU time (user and system) that `pid` has spent, in clock ticks.
long cpuTicks(pid_t pid) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  // After the name: state (3), ..., utime (14), stime (15).
  std::istringstream fields(stat.substr(close + 2));
  std::string skip;
  for (int field = 3; field < 14; ++field) fields >> skip;
  long user = 0, system = 0;
  fields >> user >> system;
  return user + system;
}

// How many descriptors `pid` has open.
size_t openDescriptors(pid_t pid) {
  size_t count = 0;
  DIR* folder = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (!folder) return 0;
  while (dirent* entry = readdir(folder)) count += entry->d_name[0] != '.';
  closedir(folder);
  return count;
}

// The socket path of a bus address "unix:path=PATH[,...]".
std::string socketPath(const std::string& address) {
  std::string path = address.substr(address.find('=') + 1);
  return path.substr(0, path.find(','));
}

RunResult post(const std::vector<std::string>& environment,
               const std::vector<std::string>& options = {}) {
  std::vector<std::string> argv{"bus_poster"};
  argv.insert(argv.end(), options.begin(), options.end());
  return run(fixturePath("bus_poster"), argv, environment, 60s);
}

/// The launcher of `world`, started through restricted_start with `options`
/// in `environment`; its Varnhold ends once SIGTERM has reached it.
class Supervised {
 public:
  Supervised(const LauncherWorld& world, const std::vector<std::string>& environment,
             const std::vector<std::string>& options = {})
      : world_(world),
        launcher_(fixturePath("restricted_start"), argv(world, options), environment) {}
  ~Supervised() {
    for (const VarnholdRun& run : world_.runs()) kill(run.pid, SIGKILL);
  }
  pid_t pid() const { return launcher_.pid(); }
  std::string errSoFar() const { return launcher_.errSoFar(); }

  /// Whether the child has started (the set-up is bounded by a second).
  bool childStarted() {
    return eventually([&] { return world_.runs().size() == 1; }, kPatience);
  }
  pid_t child() const { return world_.runs().at(0).pid; }

  /// The child starts, the launcher spends little CPU over half a second,
  /// SIGTERM reaches the child, and the child's end ends the launcher.
  void expectSupervisionGoesOn() {
    ASSERT_TRUE(childStarted()) << launcher_.errSoFar();
    long before = cpuTicks(pid());
    std::this_thread::sleep_for(500ms);
    long spent = cpuTicks(pid()) - before;
    // A spinning launcher spends the whole window.
    EXPECT_LT(spent, sysconf(_SC_CLK_TCK) / 10) << "CPU ticks in half a second";
    launcher_.signal(SIGTERM);
    EXPECT_TRUE(eventually(
        [&] { return readFile(world_.varnhold + ".events").find("TERM") != std::string::npos; },
        kPatience))
        << "SIGTERM did not reach the child";
    RunResult result = launcher_.wait(kPatience);
    EXPECT_EQ(result.exitStatus, 0) << "signal " << result.termSignal << ": " << result.err;
  }

 private:
  static std::vector<std::string> argv(const LauncherWorld& world,
                                       const std::vector<std::string>& options) {
    std::vector<std::string> argv{"restricted_start"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"--", world.clientExecutable, "--wait", "--catch=15", "--exit-on=15"});
    return argv;
  }

  const LauncherWorld& world_;
  Process launcher_;
};

/// A stand-in bus in `mode` (tests/fixtures/stand_in_bus.cc), listening once made.
class StandInBus {
 public:
  explicit StandInBus(const std::string& mode)
      : process_(fixturePath("stand_in_bus"), {"stand_in_bus", mode, dir_ / "bus"},
                 environmentWith({})) {
    if (!eventually([&] { return exists(dir_ / "bus") || process_.hasEnded(); }) ||
        !exists(dir_ / "bus")) {
      throw std::runtime_error("stand-in bus did not start: " + process_.errSoFar());
    }
  }
  std::string environmentEntry() const {
    return "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir_ / "bus";
  }

 private:
  TempDir dir_;
  Process process_;
};

// Runs `action` when it goes out of scope.
class AtEnd {
 public:
  explicit AtEnd(std::function<void()> action) : action_(std::move(action)) {}
  ~AtEnd() { action_(); }

 private:
  std::function<void()> action_;
};

}  // namespace

TEST(HostileBus, WhateverAStandInBusDoesTheChildStartsAndIsSupervised) {
  for (const char* mode : {"close-in-authentication", "half-close", "no-line-end", "stall",
                           "garbage", "never-accept"}) {
    SCOPED_TRACE(mode);
    StandInBus bus(mode);
    LauncherWorld world;
    Supervised launcher(world, world.environment({bus.environmentEntry()}));
    launcher.expectSupervisionGoesOn();
  }
}

TEST(HostileBus, ABusDaemonStoppedWhileLargeNotifiesGoOutDoesNotHoldTheLauncher) {
  PrivateSessionBus bus;
  TempDir dir;
  std::string events = dir / "service-events";
  ScopedEnvironmentVariable serviceEvents("SERVICE_EVENTS", events);
  // Notify goes out once the capabilities are known, or their 2 s have passed.
  NotificationService service(bus, {"--hang-capabilities"});
  LauncherWorld world;
  Supervised launcher(world, world.environment({bus.environmentEntry()}));
  ASSERT_TRUE(launcher.childStarted()) << launcher.errSoFar();

  // Each Notify is more than a socket's buffer holds (a body of '<' is
  // escaped for a service that may read markup: five times as long), and
  // all wait for the capabilities.
  ASSERT_EQ(post(environmentWith({bus.environmentEntry()}),
                 {"--count=8", "--object-bytes=60000", "--fill=<"})
                .exitStatus,
            0);
  ASSERT_TRUE(eventually([&] { return exists(events); }, kPatience));
  std::this_thread::sleep_for(300ms);  // the daemon hands the rest on
  ASSERT_EQ(kill(bus.pid(), SIGSTOP), 0);
  AtEnd resume([&] { kill(bus.pid(), SIGCONT); });
  // The capabilities' time passes: the launcher writes to a daemon that reads nothing.
  std::this_thread::sleep_for(2500ms);
  launcher.expectSupervisionGoesOn();
}

TEST(HostileBus, ABusDaemonThatEndsAfterTheSetUpLeavesSupervisionGoing) {
  for (int signal : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signal);
    PrivateSessionBus bus;
    LauncherWorld world;
    Supervised launcher(world, world.environment({bus.environmentEntry()}));
    ASSERT_TRUE(launcher.childStarted()) << launcher.errSoFar();
    ASSERT_EQ(kill(bus.pid(), signal), 0);
    bus.stop();
    launcher.expectSupervisionGoesOn();
  }
}

TEST(HostileBus, DescriptorsOfAnyNumberLeftOpenByTheParentLeaveTheRelayWorking) {
  for (int count : {130, 1100}) {
    SCOPED_TRACE(count);
    PrivateSessionBus bus;
    NotificationService service(bus);
    LauncherWorld world;
    Supervised launcher(world, world.environment({bus.environmentEntry()}),
                        {"--open-descriptors=" + std::to_string(count)});
    ASSERT_TRUE(launcher.childStarted()) << launcher.errSoFar();
    // The child inherits every one of them.
    EXPECT_GE(openDescriptors(launcher.child()), static_cast<size_t>(count) + 3);
    ASSERT_EQ(post(environmentWith({bus.environmentEntry()})).exitStatus, 0);
    EXPECT_TRUE(eventually([&] { return service.calls().size() == 1; }, kPatience))
        << launcher.errSoFar();
    launcher.expectSupervisionGoesOn();
  }
}

TEST(HostileBus, PostsCarryingADescriptorNeverReachTheLauncher) {
  PrivateSessionBus bus;
  NotificationService service(bus);
  LauncherWorld world;
  Supervised launcher(world, world.environment({bus.environmentEntry()}));
  ASSERT_TRUE(launcher.childStarted()) << launcher.errSoFar();
  size_t descriptors = openDescriptors(launcher.pid());

  std::vector<std::string> environment = environmentWith({bus.environmentEntry()});
  ASSERT_EQ(post(environment, {"--count=150", "--with-descriptor"}).exitStatus, 0);
  // One plain post after them: the bus hands posts on in order.
  ASSERT_EQ(post(environment).exitStatus, 0);
  ASSERT_TRUE(eventually([&] { return !service.calls().empty(); }, kPatience));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(service.calls().size(), 1u);
  // No more than before the posts, once any descriptor the launcher holds for
  // a moment (a call under way) is closed again.
  EXPECT_TRUE(eventually([&] { return openDescriptors(launcher.pid()) <= descriptors; }, kPatience))
      << openDescriptors(launcher.pid()) << " descriptors, " << descriptors << " before";
  launcher.expectSupervisionGoesOn();
}

TEST(HostileBus, APostOverTheBoundIsRefusedUnderATightAddressSpaceAndTheRelayGoesOn) {
#if defined(BRACKWELL_SANITIZE)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
  PrivateSessionBus bus;
  NotificationService service(bus);
  LauncherWorld world;
  Supervised launcher(world, world.environment({bus.environmentEntry()}),
                      {"--address-space=200000000"});
  ASSERT_TRUE(launcher.childStarted()) << launcher.errSoFar();

  std::vector<std::string> environment = environmentWith({bus.environmentEntry()});
  ASSERT_EQ(post(environment, {"--object-bytes=100000000"}).exitStatus, 0);
  EXPECT_TRUE(eventually([&] { return launcher.errSoFar() == kDecodeFailureLine; }, kPatience))
      << launcher.errSoFar();
  ASSERT_EQ(post(environment).exitStatus, 0);
  EXPECT_TRUE(eventually([&] { return service.calls().size() == 1; }, kPatience));
  launcher.expectSupervisionGoesOn();
}

TEST(HostileBus, BusAddressesAreUnescapedAsTheAddressRulesSay) {
  struct Case {
    const char* name;
    const char* folder;
    bool runtimeFolder;  // the bus at $XDG_RUNTIME_DIR/bus, else an address naming it
  } cases[] = {
      {"%20 in the address's path", "with space", false},
      {"+ in the runtime folder's name", "run+time", true},
      {"',', ';' and '%' in the runtime folder's name", "a,b;100%", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateSessionBus bus;
    NotificationService service(bus);
    TempDir dir;
    std::string folder = dir / c.folder;
    makeDirectories(folder);
    ASSERT_EQ(symlink(socketPath(bus.address()).c_str(), (folder + "/bus").c_str()), 0);
    std::string entry =
        c.runtimeFolder ? "XDG_RUNTIME_DIR=" + folder
                        : "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir.path() + "/with%20space/bus";
    LauncherWorld world;
    Supervised launcher(world, world.environment({entry}));
    ASSERT_TRUE(launcher.childStarted()) << launcher.errSoFar();
    ASSERT_EQ(post(environmentWith({bus.environmentEntry()})).exitStatus, 0);
    EXPECT_TRUE(eventually([&] { return service.calls().size() == 1; }, kPatience))
        << launcher.errSoFar();
    launcher.expectSupervisionGoesOn();
  }
}
