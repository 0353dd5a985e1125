// bundle-register as the registered bundles grow: with N client bundles
// registered (N = 0, 100, 1000 by default), one run registering all N
// (timed once, as it lays out the world), then, repeated: registering one
// more bundle (and its -u, timed apart), --check of every registered
// bundle, and --prune with none gone. Whole processes, spawn to reaped, in
// a temporary XDG world of their own; update-desktop-database runs as it
// would for the user when it is in PATH.
// Usage: registration_bench [--runs N] [--sizes 0,100,1000]
//                           [--bundle-register=PATH]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/whole_process.h"

namespace fs = std::filesystem;

namespace {

// The parent directories are made first because an ofstream creates a file but not the directories
// above it.
void writeText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A client bundle at `path` with the identifier `id` and the URL scheme `scheme`.
void makeBundle(const std::string& path, const std::string& id, const std::string& scheme) {
  writeText(path + "/Contents/Info.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            "<key>CFBundleIdentifier</key><string>" +
                id +
                "</string><key>CFBundleExecutable</key><string>Client</string>"
                "<key>CFBundleName</key><string>Client " +
                id +
                "</string><key>CFBundleURLTypes</key><array><dict>"
                "<key>CFBundleURLSchemes</key><array><string>" +
                scheme + "</string></array></dict></array></dict></plist>\n");
  writeText(path + "/Contents/MacOS/Client", "#!/bin/sh\n");
  fs::permissions(path + "/Contents/MacOS/Client", fs::perms(0755));
}

// `env` is the complete environment of a run, not a set of additions: runMs hands it to
// posix_spawn in place of this process's own, so a variable not listed here does not reach the
// tool.
struct Setting {
  std::string root;
  std::vector<std::string> env;
};

// Every home and XDG directory lies under `root`, which keeps the worlds of different N apart and
// lets one removal of `root` clear them. PATH is the caller's, or a plain default when unset.
Setting settingAt(const std::string& root) {
  const char* path = std::getenv("PATH");
  return {root,
          {"HOME=" + root + "/home", "PATH=" + std::string(path ? path : "/usr/bin:/bin"),
           "XDG_DATA_HOME=" + root + "/data", "XDG_CONFIG_HOME=" + root + "/config",
           "XDG_CACHE_HOME=" + root + "/cache", "XDG_DATA_DIRS=" + root + "/sysdata",
           "XDG_CONFIG_DIRS=" + root + "/sysconfig", "XDG_CURRENT_DESKTOP=GNOME"}};
}

// One whole run of bundle-register with `args`, its output to /dev/null: ms
// from spawn to reaped, and its status.
double runMs(const std::string& tool, const Setting& s, const std::vector<std::string>& args,
             int* status = nullptr) {
  // This is only the name the process sees as argv[0]; the program executed is `tool`, taken as a
  // path with no PATH search.
  std::vector<std::string> argv{"bundle-register"};
  argv.insert(argv.end(), args.begin(), args.end());
  // Both arrays point into the strings of `argv` and `env`, so those vectors must not change or go
  // away before the spawn. Each array ends in the null pointer that posix_spawn needs to find its
  // end.
  std::vector<char*> a, e;
  for (auto& x : argv) a.push_back(x.data());
  a.push_back(nullptr);
  std::vector<std::string> env = s.env;
  for (auto& x : env) e.push_back(x.data());
  e.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The clock starts once arguments and file actions are ready, so that preparing them is not
  // counted.
  long long start = bench::nowNs();
  pid_t pid = 0;
  if (posix_spawn(&pid, tool.c_str(), &actions, nullptr, a.data(), e.data()) != 0) {
    std::perror("posix_spawn");
    std::exit(1);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  // Nanoseconds to milliseconds: 2500000 ns gives 2.5.
  double ms = (bench::nowNs() - start) / 1e6;
  posix_spawn_file_actions_destroy(&actions);
  // A process ended by a signal has no exit code; 128 stands for it, so callers that test for
  // nonzero see a failure.
  if (status) *status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128;
  return ms;
}

// "0,100,1000" gives three sizes. An item that is not a number counts as 0, and an empty text
// gives no sizes, hence no rows.
std::vector<int> parseSizes(const std::string& text) {
  std::vector<int> sizes;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) sizes.push_back(std::atoi(item.c_str()));
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::vector<int> sizes{0, 100, 1000};
  std::string tool = BUNDLE_REGISTER_PATH;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // An option given last, without its value, fails this test and ends at the usage message.
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (arg == "--sizes" && i + 1 < argc) {
      sizes = parseSizes(argv[++i]);
    } else if (arg.starts_with("--bundle-register=")) {
      tool = arg.substr(std::strlen("--bundle-register="));
    } else {
      std::fprintf(stderr,
                   "usage: registration_bench [--runs N] [--sizes 0,100,1000] "
                   "[--bundle-register=PATH]\n");
      return 2;
    }
  }
  std::printf("bundle-register: %s; medians of %d runs, ms\n", tool.c_str(), runs);
  std::printf("%6s %14s %12s %10s %10s %10s\n", "N", "register N", "register 1", "-u 1", "--check",
              "--prune");
  for (int n : sizes) {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array, made afresh
    // for each size.
    char templ[] = "/tmp/registration-bench.XXXXXX";
    if (!mkdtemp(templ)) return 1;
    Setting s = settingAt(templ);
    fs::create_directories(s.root + "/home");
    std::vector<std::string> all;
    // Path, identifier and scheme all carry the index, so no two bundles clash: i = 7 gives
    // Client7.app, com.example.bench.c7 and bench7.
    for (int i = 0; i < n; ++i) {
      std::string bundle = s.root + "/Apps/Client" + std::to_string(i) + ".app";
      makeBundle(bundle, "com.example.bench.c" + std::to_string(i), "bench" + std::to_string(i));
      all.push_back(bundle);
    }
    // The extra bundle is left out of `all`, so the batch does not register it and the timed
    // single registration adds a new one.
    std::string extra = s.root + "/Apps/Extra.app";
    makeBundle(extra, "com.example.bench.extra", "benchextra");
    std::string load = bench::loadAverage();
    int status = 0;
    // With N = 0 there is no bundle to name, so nothing runs: the column shows 0.0 and `status`
    // keeps its 0.
    double batch = n ? runMs(tool, s, all, &status) : 0;
    if (status != 0) {
      std::fprintf(stderr, "registering %d bundles ended with status %d\n", n, status);
      return 1;
    }
    std::vector<double> one, undo, check, prune;
    // The order matters: -u takes the extra bundle out again, so --check and --prune meet the N
    // bundles alone and the next round registers it anew.
    for (int r = 0; r < runs; ++r) {
      one.push_back(runMs(tool, s, {extra}, &status));
      if (status != 0) std::fprintf(stderr, "registering one ended with status %d\n", status);
      undo.push_back(runMs(tool, s, {"-u", extra}));
      check.push_back(runMs(tool, s, {"--check"}, &status));
      if (status != 0) std::fprintf(stderr, "--check ended with status %d\n", status);
      prune.push_back(runMs(tool, s, {"--prune"}));
    }
    std::printf("%6d %14.1f %12.2f %10.2f %10.2f %10.2f%s\n", n, batch, bench::median(one),
                bench::median(undo), bench::median(check), bench::median(prune),
                bench::loadSpan(load).c_str());
    // Each row is shown as soon as it is measured, even when stdout is a pipe or a file.
    std::fflush(stdout);
    // With an error_code, a failed removal does not throw, and the remaining sizes still run.
    std::error_code ec;
    fs::remove_all(s.root, ec);
  }
  return 0;
}
