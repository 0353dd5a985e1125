// The launcher beside its child: ending with it, and restarting on SIGUSR1.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <atomic>
#include <thread>

#include "tests/support/bundles.h"
#include "tests/support/session_bus.h"

using namespace test_support;

namespace {

// 'Z' for a zombie, 0 when the process is gone.
char processState(pid_t pid) {
  // The program name stands in parentheses and may itself hold blanks or ")", so the search runs
  // from the end. In "7 (sh) S 1" the last ")" is at 5 and the state at 7. A text without ")"
  // gives 0.
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// A zombie counts as ended: it no longer runs, and stays listed until its parent collects it,
// which the tests that call this do not do.
bool ended(pid_t pid) {
  char state = processState(pid);
  return state == 0 || state == 'Z' || state == 'X';
}

}  // namespace

// The launcher's status stays 0 however the child ends, by an exit status up to the greatest, 255,
// or by a signal.
TEST(Supervision, ChildsEndEndsTheLauncherWithStatusZero) {
  for (std::string option : {"--exit-status=0", "--exit-status=3", "--exit-status=255",
                             "--kill-self=9", "--kill-self=15", "--kill-self=6"}) {
    SCOPED_TRACE(option);
    LauncherWorld world;
    auto result =
        run(world.clientExecutable, {world.clientExecutable, option}, world.environment());
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    // A single run shows that a child which failed or was killed is not started again.
    EXPECT_EQ(world.runs().size(), 1u);
  }
}

// The events file fixes the order: the restart command has finished before the child gets TERM.
// The child notes that TERM but stays, so the launcher has to go on to SIGKILL before it ends
// itself.
TEST(Supervision, RestartRunsTheCommandThenTerminatesTheChild) {
  // Orphans come to this process, so the old child's end can be read.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  // Three signals must leave the same events as one: those that come during a restart do not begin
  // another.
  for (int signals : {1, 3}) {
    SCOPED_TRACE(std::to_string(signals) + " SIGUSR1");
    LauncherWorld world(true, "com.example.client", fixturePath("launcher_recording_opener"));
    std::string events = world.root / "events";
    Process launcher(world.clientExecutable, {world.clientExecutable, "--wait", "--ignore-term"},
                     world.environment({"RECORDER_EVENTS=" + events}));
    // SIGUSR1 ends a process that has not set it up otherwise, so the signals wait until the
    // child's record shows that the launcher has come as far as starting it.
    ASSERT_TRUE(eventually([&] { return world.runs().size() == 1; }));
    pid_t oldChild = world.runs()[0].pid;
    for (int i = 0; i < signals; ++i) launcher.signal(SIGUSR1);

    auto result = launcher.wait();
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(readFile(events), "open -n " + world.client + "\nopen done\nTERM\n");
    int status = 0;
    // Polling with WNOHANG lets a child that survived fail the test after a while, where a
    // blocking wait would hang it.
    ASSERT_TRUE(eventually([&] { return waitpid(oldChild, &status, WNOHANG) == oldChild; }))
        << "the old child outlived the launcher";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  }
}

// Here the restart goes through to a second run of the recorder, and the child, which does not
// ignore TERM, can end by that signal.
TEST(Supervision, RestartStartsANewInstanceOfTheClient) {
  LauncherWorld world;
  Process launcher(world.clientExecutable, {world.clientExecutable, "--wait"}, world.environment());
  ASSERT_TRUE(eventually([&] { return world.runs().size() == 1; }));
  pid_t oldChild = world.runs()[0].pid;
  launcher.signal(SIGUSR1);

  auto result = launcher.wait();
  EXPECT_EQ(result.exitStatus, 0);
  // The state is read from /proc because the old child was started by the launcher, and waitpid
  // works only for a process's own children.
  EXPECT_TRUE(eventually([&] { return ended(oldChild); }));
  // The new instance, opened without arguments, gives its own Varnhold a run.
  ASSERT_TRUE(eventually([&] { return world.runs().size() == 2; }));
  auto fresh = world.runs()[1];
  EXPECT_NE(fresh.pid, oldChild);
  // The launcher's "--wait" is missing from the new arguments: the restart opens the bundle and
  // does not repeat the old command line.
  EXPECT_EQ(fresh.argv,
            (std::vector<std::string>{world.varnhold, "--bundle-path=" + world.client}));
  EXPECT_EQ(fresh.env.back(), "__CFBundleIdentifier=com.example.client");
}

// A restart command that cannot be run must cost the user nothing: the launcher reports it, keeps
// the child, and takes the next SIGUSR1 as a new try.
TEST(Supervision, AMissingRestartCommandLeavesTheChildRunningUntilItIsBack) {
  // This launcher's restart command is a path that the test fills.
  const std::string command = FIXTURE_DIR "/swappable-opener/bundle-open";
  makeDirectories(FIXTURE_DIR "/swappable-opener");
  // The path lies outside the temporary world and outlives the test, so a command left there by an
  // interrupted run has to go first.
  std::remove(command.c_str());
  LauncherWorld world(true, "com.example.client", fixturePath("launcher_swappable_opener"));
  std::string events = world.root / "events";
  Process launcher(world.clientExecutable, {world.clientExecutable, "--wait", "--ignore-term"},
                   world.environment({"RECORDER_EVENTS=" + events}));
  ASSERT_TRUE(eventually([&] { return world.runs().size() == 1; }));
  pid_t child = world.runs()[0].pid;

  const std::string line =
      "Could not run the restart command " + command + ": No such file or directory\n";
  launcher.signal(SIGUSR1);
  ASSERT_TRUE(eventually([&] { return launcher.errSoFar() == line; })) << launcher.errSoFar();
  EXPECT_FALSE(launcher.hasEnded());
  EXPECT_FALSE(ended(child));
  // No TERM has reached the child, which would have noted it here: the failure is known before the
  // child is touched.
  EXPECT_EQ(readFile(events), "");

  // Put in place whole (renamed), so that it is never run half written.
  copyExecutable(fixturePath("opener_recorder"), command + ".new");
  // The copy was made in the same directory because a rename cannot cross file systems.
  ASSERT_EQ(std::rename((command + ".new").c_str(), command.c_str()), 0);
  launcher.signal(SIGUSR1);
  auto result = launcher.wait();
  std::remove(command.c_str());
  EXPECT_EQ(result.exitStatus, 0);
  // Still the one line from the first try; the restart that succeeded adds nothing.
  EXPECT_EQ(result.err, line);
  EXPECT_EQ(readFile(events), "open -n " + world.client + "\nopen done\nTERM\n");
  EXPECT_TRUE(eventually([&] { return ended(child); }));
}

// Unlike a missing command, this one runs and ends with a status other than 0, which must hold the
// restart back in the same way.
TEST(Supervision, AFailingRestartCommandLeavesTheChildRunningUntilItSucceeds) {
  struct Case {
    const char* name;
    bool realOpener;  // else the recorder, failing once
  } cases[] = {{"the opener, for a bundle whose executable is missing", true},
               {"a command that ends with status 3", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LauncherWorld world(true, "com.example.client",
                        c.realOpener ? "" : fixturePath("launcher_recording_opener"));
    std::string events = world.root / "events";
    Process launcher(world.clientExecutable, {world.clientExecutable, "--wait", "--ignore-term"},
                     world.environment({"RECORDER_EVENTS=" + events}));
    ASSERT_TRUE(eventually([&] { return world.runs().size() == 1; }));
    pid_t child = world.runs()[0].pid;
    std::string command = c.realOpener ? binDir() + "/bundle-open" : fixturePath("opener_recorder");
    std::string moved = world.clientExecutable + ".away";
    if (c.realOpener) {
      // The running launcher is not disturbed by the rename, since a process keeps its open
      // executable; the opener, which looks the path up anew, finds nothing.
      ASSERT_EQ(std::rename(world.clientExecutable.c_str(), moved.c_str()), 0);
    } else {
      // The file's presence makes the recorder fail, once: the second try below finds the way
      // clear without removing it here.
      writeFile(events + ".fail", "");
    }

    const std::string line = "The restart command " + command + " ended with status " +
                             (c.realOpener ? "1" : "3") + "\n";
    launcher.signal(SIGUSR1);
    ASSERT_TRUE(eventually([&] { return launcher.errSoFar().ends_with(line); }))
        << launcher.errSoFar();
    EXPECT_FALSE(launcher.hasEnded());
    EXPECT_FALSE(ended(child));
    EXPECT_EQ(readFile(events), c.realOpener ? "" : "open -n " + world.client + "\nopen failed\n");

    if (c.realOpener) {
      // The executable must be back before the second signal, or the opener would fail again and
      // the launcher would go on running.
      ASSERT_EQ(std::rename(moved.c_str(), world.clientExecutable.c_str()), 0);
    }
    launcher.signal(SIGUSR1);
    auto result = launcher.wait();
    EXPECT_EQ(result.exitStatus, 0);
    // One line of ours (the opener writes its own before it).
    EXPECT_TRUE(result.err.ends_with(line)) << result.err;
    // The first place where the phrase occurs is also the start of the last line, so it occurs
    // once: the second try reported no failure.
    EXPECT_EQ(result.err.find("The restart command"), result.err.size() - line.size());
    if (c.realOpener) {
      // The real opener writes nothing to the events file, so the old child's TERM stands there
      // alone.
      EXPECT_EQ(readFile(events), "TERM\n");
      // The new instance, opened without arguments, gives its own Varnhold a run.
      EXPECT_TRUE(eventually([&] { return world.runs().size() == 2; }));
    } else {
      EXPECT_EQ(result.err, line);
      EXPECT_EQ(readFile(events), "open -n " + world.client + "\nopen failed\nopen -n " +
                                      world.client + "\nopen done\nTERM\n");
    }
    EXPECT_TRUE(eventually([&] { return ended(child); }));
  }
}

// What the recorder sees when started directly is taken as the measure, and both the launcher's
// child and the restarted client's must match it to the byte.
TEST(Supervision, TheRestartedClientsVarnholdStartsAsADirectStartWould) {
  // The launcher blocks the signals it passes on, ignores SIGPIPE and takes
  // SIGCHLD's default action; none of that reaches the restart command or,
  // through it, the new instance.
  struct Case {
    const char* name;
    std::vector<std::string> startOptions;  // for restricted_start
    bool childSignalIgnored;
  } cases[] = {
      {"as a session starts it", {}, false},
      {"SIGCHLD ignored", {"--ignore=" + std::to_string(SIGCHLD)}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LauncherWorld world;
    // Puts the options before "--" and the program after it. With SIGCHLD as 17, the second case
    // gives: restricted_start --ignore=17 -- program.
    auto started = [&](const std::vector<std::string>& program) {
      std::vector<std::string> argv{"restricted_start"};
      argv.insert(argv.end(), c.startOptions.begin(), c.startOptions.end());
      argv.push_back("--");
      argv.insert(argv.end(), program.begin(), program.end());
      return argv;
    };
    ASSERT_EQ(run(fixturePath("restricted_start"), started({world.varnhold, "--record-signals"}),
                  world.environment())
                  .exitStatus,
              0);
    std::string direct = readFile(world.varnhold + ".signals");
    // The measure itself is checked first; had the direct start blocked signals too, equal texts
    // would prove nothing.
    ASSERT_NE(direct.find("SigBlk:\t0000000000000000\n"), std::string::npos) << direct;
    auto ignored = direct.find("SigIgn:\t");
    ASSERT_NE(ignored, std::string::npos) << direct;
    // The mask begins 8 characters on, after "SigIgn:" and the tab, and stoull stops at the line's
    // end. Signal n has bit n - 1, so SIGCHLD as 17 is bit 16, mask 0x10000.
    unsigned long long mask = std::stoull(direct.substr(ignored + 8), nullptr, 16);
    ASSERT_EQ((mask >> (SIGCHLD - 1)) & 1, c.childSignalIgnored ? 1u : 0u) << direct;
    // The direct start left its own traces. Without their removal the run count below would be one
    // too high and the signals text would hold a third copy.
    std::remove((world.varnhold + ".signals").c_str());
    std::remove((world.varnhold + ".record").c_str());

    Process launcher(fixturePath("restricted_start"), started({world.clientExecutable, "--wait"}),
                     world.environment({"RECORDER_RECORD_SIGNALS=1"}));
    ASSERT_TRUE(eventually([&] { return world.runs().size() == 1; }));
    launcher.signal(SIGUSR1);
    auto result = launcher.wait();
    EXPECT_EQ(result.exitStatus, 0);
    ASSERT_TRUE(eventually([&] { return world.runs().size() == 2; }));
    // The text is there twice, once from the launcher's first child and once from the new
    // instance's, which may still be writing when its run is counted; hence the wait.
    EXPECT_TRUE(eventually([&] {
      return readFile(world.varnhold + ".signals") == direct + direct;
    })) << readFile(world.varnhold + ".signals");
  }
}

// Signals and relayed notifications compete for the launcher's attention while it restarts; the
// outcome must be that of one quiet SIGUSR1.
TEST(Supervision, OneRestartUnderAStormOfSignalsAndNotifications) {
  PrivateSessionBus bus;
  NotificationService service(bus);
  LauncherWorld world(true, "com.example.client", fixturePath("launcher_recording_opener"));
  std::string events = world.root / "events";
  Process launcher(world.clientExecutable, {world.clientExecutable, "--wait", "--ignore-term"},
                   world.environment({bus.environmentEntry(), "RECORDER_EVENTS=" + events}));
  ASSERT_TRUE(eventually([&] { return world.runs().size() == 1; }));

  // Several posters post until the launcher has ended.
  constexpr int kPosters = 4;
  // A bound for the case that the launcher does not end: 4 posters with 2000 posts make 8000 at
  // most.
  constexpr int kMostPostsEach = 2000;
  std::atomic<bool> stop{false};
  std::atomic<int> posted{0};
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      NotificationPoster poster(bus);
      for (int i = 0; i < kMostPostsEach && !stop.load(); ++i) {
        std::string object = R"({"title":"poster )" + std::to_string(p) + R"(","body":")" +
                             std::to_string(i) + R"("})";
        // A post that fails is left out of the count and is no error, since the launcher may end
        // while posters are still at work.
        if (poster.post(object)) ++posted;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  // The signals begin once the relay is busy, and go on until the launcher has ended.
  bool relaying = eventually([&] { return service.calls().size() >= 10; });
  int signals = 0;
  // The bound ends the storm if the launcher hangs: 100000 pauses of 200 microseconds are at least
  // 20 seconds.
  while (relaying && !launcher.hasEnded() && signals < 100000) {
    launcher.signal(SIGUSR1);
    ++signals;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  auto result = launcher.wait();
  // The threads are joined before the first ASSERT, which returns from the test on failure;
  // destroying a thread that is still joinable would end the whole program.
  stop = true;
  for (auto& poster : posters) poster.join();

  ASSERT_TRUE(relaying) << result.err;
  EXPECT_EQ(result.exitStatus, 0) << "signal " << result.termSignal;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(readFile(events), "open -n " + world.client + "\nopen done\nTERM\n");
  // The recording opener starts no new client, so the first child's run remains the sole one.
  EXPECT_EQ(world.runs().size(), 1u);
  // With a single signal there would have been no storm to withstand.
  EXPECT_GT(signals, 1);
  RecordProperty("signals", signals);
  RecordProperty("posted", posted.load());
  RecordProperty("relayed", static_cast<int>(service.calls().size()));
}
