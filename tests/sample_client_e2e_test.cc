// The packaged samples at work, as "Open in Sample Client" starts them from a
// file manager: the client's launcher started with a URL of its scheme, its
// standard output a socket (as a session bus's log is), on a private bus where
// the real dunst shows what the launcher relays.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/notification_daemon.h"

using namespace test_support;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

struct SocketRun {
  int status = -1;
  std::string out;  // what arrived on the socket
};

// Runs `argv` with `env`, its standard output one end of a socket pair and
// its standard error /dev/null, and reads the other end until every holder
// has closed it.
SocketRun runWithSocketOutput(const std::vector<std::string>& argv,
                              const std::vector<std::string>& env) {
  SocketRun result;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  args.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  if (spawned == 0) {
    pollfd readable{ends[0], POLLIN, 0};
    char buffer[4096];
    // The bound only keeps a broken run from hanging the suite.
    while (poll(&readable, 1, 30000) > 0) {
      ssize_t n = read(ends[0], buffer, sizeof buffer);
      if (n <= 0) break;
      result.out.append(buffer, static_cast<size_t>(n));
    }
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  }
  close(ends[0]);
  return result;
}

}  // namespace

TEST(SampleClient, OpenedWithAFolderReportsOnItsOutputAndThroughTheRelay) {
  if (!NotificationDaemon::installed() || !VirtualDisplay::toolsInstalled()) {
    GTEST_SKIP() << "dunst or Xvfb is not installed (scripts/setup --tests installs them)";
  }
  namespace fs = std::filesystem;
  TempDir root;
  std::string home = root / "home";
  std::string samples = binDir() + "/../samples";  // as the build lays them out
  std::string client = root / "Sample.app";
  std::string launcher = client + "/Contents/MacOS/Sample";
  fs::create_directories(home + "/Applications");
  fs::copy(samples + "/Zephrane.app", home + "/Applications/Zephrane.app",
           fs::copy_options::recursive);
  fs::copy(samples + "/Sample.app", client, fs::copy_options::recursive);
  copyExecutable(binDir() + "/Brackwell", launcher);
  std::string folder = home + "/Work";
  makeDirectories(folder);
  std::string url = "sampleclient://open?arg=" + folder;  // nothing in it needs escaping

  VirtualDisplay display;
  ASSERT_TRUE(display.running());
  PrivateSessionBus bus;
  NotificationDaemon dunst(bus, display, "no");
  const char* path = std::getenv("PATH");
  SocketRun opened = runWithSocketOutput(
      {launcher, url}, {"HOME=" + home, std::string("PATH=") + (path ? path : "/usr/bin:/bin"),
                        bus.environmentEntry()});

  EXPECT_EQ(opened.status, 0);
  EXPECT_NE(opened.out.find("started with: --bundle-path=" + client + " " + url + "\n"),
            std::string::npos)
      << opened.out;
  EXPECT_NE(opened.out.find("the folder to open: " + folder + " (exists)\n"), std::string::npos)
      << opened.out;
  ASSERT_TRUE(eventually([&] { return !dunst.shown().empty(); }, 20s)) << dunst.errSoFar();
  json shown = dunst.shown()[0];
  EXPECT_EQ(shown["DUNST_APP_NAME"], "Sample Client");
  EXPECT_EQ(shown["DUNST_SUMMARY"], "Sample Client opened ~/Work");
  EXPECT_EQ(shown["DUNST_BODY"], url);
}
