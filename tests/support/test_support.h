#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/property_list.h"

namespace test_support {

/// A fresh directory under $TMPDIR, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  /// A folder made below `base` instead of $TMPDIR.
  explicit TempDir(const std::string& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

/// Writes `contents` to `path`, creating parent folders; `mode` applies to the file.
void writeFile(const std::string& path, const std::string& contents, int mode = 0644);
std::string readFile(const std::string& path);
bool exists(const std::string& path);
void makeDirectories(const std::string& path);
/// Copies the file at `from` to `to` (parents created), keeping it executable.
void copyExecutable(const std::string& from, const std::string& to);
/// Writes an XML Info.plist holding `info` at `bundle`/Contents/Info.plist.
void writeInfoPlist(const std::string& bundle, const common::PlistDict& info);
/// The folder of built programs (build/bin).
std::string binDir();
/// The test fixture program called `name`.
std::string fixturePath(const std::string& name);

/// What a finished program left behind.
struct RunResult {
  int exitStatus = -1;  // -1 when it ended by a signal or did not end in time
  int termSignal = 0;
  std::string out;
  std::string err;
};

/// A program started with an exact argument vector and environment; its
/// standard output and error go to files read back by wait().
class Process {
 public:
  Process(const std::string& path, const std::vector<std::string>& argv,
          const std::vector<std::string>& env, const std::string& workingDirectory = "");
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  pid_t pid() const { return pid_; }
  void signal(int sig) const;
  /// Waits for the end, killing the program after `timeout`.
  RunResult wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  /// Whether the program has ended, without reaping it.
  bool hasEnded() const;
  /// What it has written to standard error so far.
  std::string errSoFar() const;

 private:
  TempDir io_;
  pid_t pid_ = -1;
  std::optional<RunResult> result_;
};

/// Runs a program to its end.
RunResult run(const std::string& path, const std::vector<std::string>& argv,
              const std::vector<std::string>& env,
              std::chrono::milliseconds timeout = std::chrono::seconds(20));

/// The current environment with the entries named in `overrides` replaced or added.
std::vector<std::string> environmentWith(const std::vector<std::string>& overrides);

/// Why a test cannot make a mount namespace of its own here (`unshare
/// --mount` fails: a plain chroot, a user who is not root), for its skip;
/// empty when it can. Tried once per process.
const std::string& whyNoMountNamespace();

/// Sets (or with none, unsets) an environment variable of this process for
/// the life of the object, then puts the old value back.
class ScopedEnvironmentVariable {
 public:
  ScopedEnvironmentVariable(std::string name, const std::optional<std::string>& value);
  ~ScopedEnvironmentVariable();
  ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
  ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

/// Sends this process's standard error (the descriptor) to a file until
/// text() is called, which gives what was written meanwhile.
class StandardErrorCapture {
 public:
  StandardErrorCapture();
  ~StandardErrorCapture();
  StandardErrorCapture(const StandardErrorCapture&) = delete;
  StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;
  std::string text();

 private:
  TempDir dir_;
  int saved_ = -1;
};

/// Polls `condition` every 10 ms until it holds or `timeout` passes.
template <typename F>
bool eventually(F condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

/// One run recorded by the Varnhold recorder fixture.
struct VarnholdRun {
  pid_t pid = 0;
  std::vector<std::string> argv;
  std::vector<std::string> env;
};
/// The runs recorded next to the recorder copy at `varnholdPath`.
std::vector<VarnholdRun> readVarnholdRuns(const std::string& varnholdPath);

/// The processes whose executable is `path`, from /proc.
std::vector<pid_t> processesOf(const std::string& path);

}  // namespace test_support

#include "tests/support/test_support_inl.h"
