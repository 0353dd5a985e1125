/*
 * Supplies what the tests share: temporary folders, file helpers, child processes, and changes to
 * the environment or standard error that are undone on destruction. Process is the centre: it
 * spawns a child with its output going to files, wait() collects the exit and those files into a
 * result it keeps, and the destructor kills a child that was not waited for. run() does this in
 * one call, and environmentWith() builds the environment it is usually given. The remaining
 * functions read traces of other programs: the record of their runs, or their entries in /proc.
 */
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace test_support {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the folder would be made directly below /.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/brackwell-test-XXXXXX";
  // mkdtemp() replaces the six X in place, so afterwards `pattern` holds the real name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::TempDir(const std::string& base) {
  // `base` must exist already: mkdtemp() makes only the last folder of the path.
  std::string pattern = base + "/brackwell-test-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Errors are dropped because a destructor must not throw; what cannot be removed stays behind.
  // Symbolic links are removed, not followed.
  fs::remove_all(path_, ignored);
}

void makeDirectories(const std::string& path) { fs::create_directories(path); }

void writeFile(const std::string& path, const std::string& contents, int mode) {
  fs::create_directories(fs::path(path).parent_path());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
  }
  // Sets exactly `mode`, whatever the umask, also on a file that was there before. The block above
  // has closed the stream by now, so the contents are written out.
  chmod(path.c_str(), static_cast<mode_t>(mode));
}

// A file that is missing or cannot be opened reads as empty. Code that polls output not yet
// written relies on this.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path) {
  std::error_code ignored;
  // Looks at the link itself, so a dangling symbolic link exists too.
  return fs::exists(fs::symlink_status(path, ignored));
}

void copyExecutable(const std::string& from, const std::string& to) {
  fs::create_directories(fs::path(to).parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  chmod(to.c_str(), 0755);
}

void writeInfoPlist(const std::string& bundle, const common::PlistDict& info) {
  writeFile(bundle + "/Contents/Info.plist", common::xmlPropertyList(common::PlistValue{info}));
}

std::string binDir() {
  // The variable, unless empty, wins over the macro of the same name, which is fixed when the
  // tests are built.
  if (const char* dir = std::getenv("BRACKWELL_BIN_DIR"); dir && *dir) return dir;
  return BRACKWELL_BIN_DIR;
}

std::string fixturePath(const std::string& name) { return std::string(FIXTURE_DIR) + "/" + name; }

namespace {

// The pointers lead into `texts`, which must outlive them and stay unchanged. The null at the end
// is what posix_spawn() needs to find the end of the list.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

// `path` is run as given, without a search of PATH, and `env` is the child's whole environment,
// not an addition. Output goes to files rather than pipes, so a child that writes a lot never
// blocks because nobody reads.
Process::Process(const std::string& path, const std::vector<std::string>& argv,
                 const std::vector<std::string>& env, const std::string& workingDirectory) {
  std::vector<std::string> argCopy = argv, envCopy = env;
  auto argp = pointers(argCopy);
  auto envp = pointers(envCopy);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (io_ / "out").c_str(), O_WRONLY | O_CREAT, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (io_ / "err").c_str(), O_WRONLY | O_CREAT, 0644);
  // File actions run in the order they were added, so the output files are opened before the
  // folder changes. A relative `path`, however, is looked up from the new folder.
  if (!workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
  }
  // The child starts with default signal dispositions and an empty mask,
  // whatever the test runner has set up.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  // Without these flags the signal set and the mask given above would be ignored.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  int rc = posix_spawn(&pid_, path.c_str(), &actions, &attr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn() returns the error number itself instead of setting errno. After this throw the
  // destructor does not run, so no kill() is sent to a process id that was never set.
  if (rc != 0) throw std::runtime_error("spawn of " + path + " failed: " + std::strerror(rc));
}

Process::~Process() {
  // A result means that wait() has reaped the child; its process id may belong to another process
  // by now. Otherwise the child is killed and reaped, so that none outlives the test or stays a
  // zombie.
  if (!result_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// Only for use before wait() has returned, as the process id is given up then.
void Process::signal(int sig) const { kill(pid_, sig); }

bool Process::hasEnded() const {
  // Zeroed because waitid() also returns 0 while the child still runs, with si_pid left at 0.
  // WNOWAIT leaves the exit status in place for wait() to collect.
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid_;
}

std::string Process::errSoFar() const { return readFile(io_ / "err"); }

// Polls every 5 ms until the child ends or `timeout` has passed, then kills it. Later calls give
// the first result again, whatever their timeout.
RunResult Process::wait(std::chrono::milliseconds timeout) {
  if (result_) return *result_;
  RunResult r;
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Comes before the look at the clock, so a child that ended during the last sleep still counts
    // as ended in time.
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      // Marks the timeout: neither exitStatus nor termSignal is set below, so our own SIGKILL is
      // not reported as the child's end.
      status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // An exit with 3 sets exitStatus to 3; a death by SIGTERM sets termSignal to 15 and leaves
  // exitStatus at its default.
  if (status != -1 && WIFEXITED(status)) r.exitStatus = WEXITSTATUS(status);
  if (status != -1 && WIFSIGNALED(status)) r.termSignal = WTERMSIG(status);
  r.out = readFile(io_ / "out");
  r.err = readFile(io_ / "err");
  result_ = r;
  return r;
}

RunResult run(const std::string& path, const std::vector<std::string>& argv,
              const std::vector<std::string>& env, std::chrono::milliseconds timeout) {
  Process p(path, argv, env);
  return p.wait(timeout);
}

std::vector<std::string> environmentWith(const std::vector<std::string>& overrides) {
  std::vector<std::string> env;
  auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    // Whole names are compared, so "PATH=/x" replaces PATH but leaves a variable such as
    // PATH_EXTRA alone.
    for (const auto& o : overrides) replaced |= nameOf(o) == nameOf(entry);
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), overrides.begin(), overrides.end());
  return env;
}

const std::string& whyNoMountNamespace() {
  // The probe runs once per test process, at the first call; later calls return the kept answer.
  // Empty means that namespaces can be made.
  static const std::string why = [] {
    if (access("/usr/bin/unshare", X_OK) != 0)
      return std::string("/usr/bin/unshare is not installed");
    // What the tests do first: a namespace of their own, its mounts private.
    RunResult probe =
        run("/usr/bin/unshare", {"unshare", "--mount", "--propagation", "private", "true"},
            environmentWith({}));
    if (probe.exitStatus == 0) return std::string();
    // Only the first line of the error output; without a newline find() gives npos and the whole
    // text is taken.
    std::string reason = probe.err.substr(0, probe.err.find('\n'));
    return "a mount namespace cannot be made here (" +
           (reason.empty() ? "unshare failed" : reason) + ")";
  }();
  return why;
}

ScopedEnvironmentVariable::ScopedEnvironmentVariable(std::string name,
                                                     const std::optional<std::string>& value)
    : name_(std::move(name)) {
  // saved_ stays without a value when the variable was not set, which the destructor must tell
  // apart from one set to "". Objects for the same variable have to be destroyed in reverse order
  // to restore the first value.
  if (const char* old = std::getenv(name_.c_str())) saved_ = old;
  if (value) {
    setenv(name_.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
  if (saved_) {
    setenv(name_.c_str(), saved_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

StandardErrorCapture::StandardErrorCapture() {
  // Text still buffered from before belongs to the old standard error, so it is flushed before the
  // descriptor is switched. Working on the descriptor also catches output that bypasses stdio.
  fflush(stderr);
  saved_ = dup(STDERR_FILENO);
  int fd = open((dir_ / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  dup2(fd, STDERR_FILENO);
  close(fd);
}

StandardErrorCapture::~StandardErrorCapture() { text(); }

std::string StandardErrorCapture::text() {
  // The first call ends the capture: flush into the file, put the old descriptor back, and mark
  // that with -1. Later calls, the destructor's included, only read the file.
  if (saved_ >= 0) {
    fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }
  return readFile(dir_ / "err");
}

// A run is a line "run " with the process id, then twice a line with a count from its sixth
// character on followed by that many zero-terminated items (arguments, then environment), then a
// line "end". Reading stops at the first run that does not fit this, and the runs before it are
// returned.
std::vector<VarnholdRun> readVarnholdRuns(const std::string& varnholdPath) {
  std::string data = readFile(varnholdPath + ".record");
  std::vector<VarnholdRun> runs;
  size_t pos = 0;
  auto line = [&]() {
    size_t nl = data.find('\n', pos);
    std::string l = data.substr(pos, nl - pos);
    pos = nl == std::string::npos ? data.size() : nl + 1;
    return l;
  };
  // Items end with a zero byte because arguments and variables may contain newlines. A count of 2
  // before "a\0b\0" gives "a" and "b" and leaves `pos` right after the second zero.
  auto items = [&](size_t n) {
    std::vector<std::string> out;
    for (size_t i = 0; i < n && pos < data.size(); ++i) {
      size_t nul = data.find('\0', pos);
      out.push_back(data.substr(pos, nul - pos));
      pos = nul == std::string::npos ? data.size() : nul + 1;
    }
    return out;
  };
  while (pos < data.size()) {
    VarnholdRun run;
    std::string header = line();
    if (!header.starts_with("run ")) break;
    run.pid = std::atoi(header.c_str() + 4);
    run.argv = items(std::strtoul(line().c_str() + 5, nullptr, 10));
    run.env = items(std::strtoul(line().c_str() + 5, nullptr, 10));
    // A run without its end line, for example one still being written, is left out.
    if (line() != "end") break;
    runs.push_back(std::move(run));
  }
  return runs;
}

std::vector<pid_t> processesOf(const std::string& path) {
  std::vector<pid_t> pids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::error_code error;
    // The kernel gives the resolved path of the executable, so `path` must be absolute and free of
    // symbolic links to match. Where the link cannot be read, as for a process that has just
    // ended, the result is an empty path instead of an exception.
    if (std::filesystem::read_symlink(entry.path() / "exe", error) == path) {
      pids.push_back(static_cast<pid_t>(std::stol(entry.path().filename())));
    }
  }
  return pids;
}

}  // namespace test_support
