// bundle-open -n BUNDLE: starts a new instance of the bundle's main
// executable, detached from the caller in a session of its own and as a new
// launch (without the caller's startup id), and returns once it has started.
// The Linux counterpart of `open -n BUNDLE`.
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>

#include "common/absolute_path.h"
#include "common/argument_vector.h"
#include "common/bundle.h"
#include "common/expected.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/spawn_objects.h"
#include "common/tool_options.h"
#include "opener/new_launch.h"

extern char** environ;

namespace {

int fail(const std::string& line) {
  common::writeToStandardError("bundle-open: " + common::escapedForLog(line) + "\n");
  return 1;
}

constexpr const char* kUsage = "usage: bundle-open -n BUNDLE";
constexpr const char* kDescription =
    "Starts a new instance of BUNDLE's main executable (Contents/MacOS/<CFBundleExecutable>),\n"
    "detached from the caller and without the caller's startup id (DESKTOP_STARTUP_ID,\n"
    "XDG_ACTIVATION_TOKEN, GIO_LAUNCHED_DESKTOP_FILE_PID), and returns once it has\n"
    "started: the counterpart of `open -n BUNDLE`, and the restart command of every\n"
    "Brackwell launcher.\n";

// What is wrong with a command line other than `-n BUNDLE`.
common::Expected<void> usageProblem(int argc, char** argv) {
  using common::Problem;
  using common::quotedWord;
  if (argc < 2) return Problem{"no bundle given"};
  if (std::strcmp(argv[1], "-n") != 0) {
    if (argv[1][0] == '-') return Problem{"unknown option " + quotedWord(argv[1])};
    return Problem{"-n is missing before " + quotedWord(argv[1])};
  }
  if (argc < 3) return Problem{"-n needs a BUNDLE"};
  if (argc > 3) return Problem{"unexpected argument " + quotedWord(argv[3]) + " after the bundle"};
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (auto status = common::answerStandardOption(argc, argv, "bundle-open", kUsage, kDescription)) {
    return *status;
  }
  if (auto usage = usageProblem(argc, argv); !usage) {
    common::writeToStandardError(common::usageErrorLine("bundle-open", usage.error().line, kUsage) +
                                 "\n");
    return 2;
  }
  auto url = common::AbsolutePath::fromPath(argv[2]);
  auto bundle = common::Bundle::atURL(url);
  if (!bundle) return fail(url.path() + ": no such bundle");
  std::string executable = url.appending("Contents/MacOS/" + bundle->mainExecutableName()).path();
  if (!common::file_system::isExecutableFile(executable)) {
    return fail(url.path() + ": no executable at " + executable);
  }

  // glibc's attribute calls only store what they are given: with a valid
  // flag they cannot fail.
  common::SpawnAttributes attributes;
  (void)posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSID);
  common::ArgumentVector childArgv({executable});
  std::vector<std::string> inherited;
  for (char** entry = environ; *entry; ++entry) inherited.emplace_back(*entry);
  common::ArgumentVector childEnv(opener::newLaunchEnvironment(inherited));
  pid_t pid = 0;
  int rc = posix_spawn(&pid, executable.c_str(), nullptr, attributes.get(), childArgv.data(),
                       childEnv.data());
  if (rc != 0) return fail("cannot start " + executable + ": " + std::strerror(rc));
  return 0;
}
