/*
 * Starts an Xvfb server for a test and drives the windows on it with xdotool. The constructor
 * blocks until the server reports its display number; when a step fails it returns with name_
 * empty, which is what running() looks at. Each window action runs a new xdotool process with
 * DISPLAY set to name_. Windows are passed as the id text that xdotool prints, so a test first
 * gets an id from waitForWindow and hands it to the clicking and typing methods.
 */
#include "tests/support/virtual_display.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <thread>

extern char** environ;

namespace test_support {
namespace {

std::string onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    std::string candidate = folder + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

}  // namespace

bool VirtualDisplay::toolsInstalled() {
  return !onPath("Xvfb").empty() && !onPath("xdotool").empty();
}

VirtualDisplay::VirtualDisplay() {
  std::string xvfb = onPath("Xvfb");
  if (xvfb.empty()) return;
  // Xvfb writes the number of the display it chose to descriptor 3 once it
  // accepts connections.
  int fds[2];
  // O_CLOEXEC keeps the pipe's own descriptors out of the server; the copy made on descriptor 3
  // does not carry the flag and stays open there.
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  std::vector<std::string> args{"Xvfb", "-displayfd", "3", "-nolisten",
                                "tcp",  "-screen",    "0", "1024x768x24"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int rc = posix_spawn(&pid_, xvfb.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The server must hold the last write end: if it dies without writing, the read below then sees
  // the end of the pipe instead of blocking forever.
  close(fds[1]);
  if (rc != 0) {
    // Keeps the destructor from signalling a process that was never started.
    pid_ = -1;
    close(fds[0]);
    return;
  }
  // "5" and a newline give ":5". If the pipe ends first with nothing read, name_ stays empty, but
  // pid_ is kept so that the destructor still reaps the server.
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (!number.empty()) name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

RunResult VirtualDisplay::xdotool(const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run(onPath("xdotool"), argv, environmentWith({"DISPLAY=" + name_}));
}

std::string VirtualDisplay::waitForWindow(const std::string& title,
                                          std::chrono::milliseconds timeout) const {
  // --sync makes xdotool wait for a match, and run() ends that wait at `timeout`, which leaves the
  // output and so the id empty. The anchors keep longer titles that contain this one from
  // matching.
  RunResult found =
      run(onPath("xdotool"),
          {"xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + title + "$"},
          environmentWith({"DISPLAY=" + name_}), timeout);
  std::string id = found.out.substr(0, found.out.find('\n'));
  return id;
}

void VirtualDisplay::clickButtonRow(const std::string& id, double x) const {
  auto geometry = [&] {
    RunResult shell = xdotool({"getwindowgeometry", "--shell", id});
    std::pair<int, int> size{0, 0};
    std::stringstream lines(shell.out);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.starts_with("WIDTH=")) size.first = std::atoi(line.c_str() + 6);
      if (line.starts_with("HEIGHT=")) size.second = std::atoi(line.c_str() + 7);
    }
    return size;
  };
  // A window can be mapped before it takes its final size; a click placed
  // by the first size can then land on another button. Act once two looks
  // a moment apart agree.
  std::pair<int, int> size = geometry();
  // At most 30 looks, 150 ms apart; after that the click goes ahead with the last size. A failed
  // lookup gives 0 by 0, and two of those agree, hence the test for a width above 0.
  for (int look = 0; look < 30; ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    std::pair<int, int> again = geometry();
    if (again == size && size.first > 0) break;
    size = again;
  }
  // Coordinates are relative to the window: at 400 by 200 with x = 0.75 the click lands at 300,
  // 184, which is 16 pixels above the bottom edge.
  xdotool({"mousemove", "--window", id, std::to_string(static_cast<int>(size.first * x)),
           std::to_string(size.second - 16), "click", "1"});
}

std::string VirtualDisplay::clickButtonRowUntil(const std::string& id, double x,
                                                const std::string& title) const {
  // Another click is made only while the old window is still there after eight seconds without the
  // new one.
  for (int attempt = 0; attempt < 4; ++attempt) {
    clickButtonRow(id, x);
    std::string found = waitForWindow(title, std::chrono::seconds(8));
    if (!found.empty()) return found;
    // The click was taken when the window has gone: what it opens is only
    // slow to come (a loaded machine). Clicking again would land on that.
    if (xdotool({"getwindowname", id}).exitStatus != 0) {
      return waitForWindow(title, std::chrono::seconds(30));
    }
  }
  return "";
}

void VirtualDisplay::typeInto(const std::string& id, const std::vector<std::string>& keys,
                              const std::string& text,
                              const std::vector<std::string>& after) const {
  // The key and type calls below name no window and go to whichever has the focus, so --sync waits
  // until the focus has moved.
  xdotool({"windowfocus", "--sync", id});
  std::vector<std::string> press{"key"};
  press.insert(press.end(), keys.begin(), keys.end());
  xdotool(press);
  xdotool({"type", "--delay", "5", text});
  press = {"key"};
  press.insert(press.end(), after.begin(), after.end());
  xdotool(press);
}

}  // namespace test_support
