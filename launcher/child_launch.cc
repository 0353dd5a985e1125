/*
 * Composes the client bundle path, identifier, arguments and environment for starting the child;
 * the functions only build values and start nothing themselves.
 */
#include "launcher/child_launch.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "common/bundle_layout.h"

namespace launcher {

common::AbsolutePath deriveClientBundle(std::string_view element0) {
  return common::bundle_layout::bundleOfStartPath(element0);
}

std::string clientBundleIdentifier(const std::optional<common::Bundle>& bundle) {
  if (bundle) {
    if (auto identifier = bundle->bundleIdentifier()) return *identifier;
  }
  return std::string(kFallbackBundleIdentifier);
}

std::vector<std::string> childArguments(const std::vector<std::string>& launcherArguments,
                                        const std::string& executablePath,
                                        const std::string& bundlePath) {
  std::vector<std::string> args;
  args.reserve(launcherArguments.size() + 2);
  args.push_back(executablePath);
  args.push_back(std::string(kBundlePathPrefix) + bundlePath);
  // Element 0 is the launcher's own start path, whose place executablePath has taken: {"launcher",
  // "-v"} ends as {executablePath, "--bundle-path=...", "-v"}. An empty list adds nothing.
  for (size_t i = 1; i < launcherArguments.size(); ++i) args.push_back(launcherArguments[i]);
  return args;
}

std::vector<std::string> childEnvironment(const char* const* environment,
                                          std::string_view bundleIdentifier) {
  std::vector<std::string> env;
  // A null environment counts as an empty one.
  for (const char* const* entry = environment; entry && *entry; ++entry) {
    // An inherited identifier is dropped, so that the child's environment holds a single one, the
    // entry appended after the loop.
    if (std::string_view(*entry).starts_with(kBundleIdentifierPrefix)) continue;
    env.emplace_back(*entry);
  }
  env.push_back(std::string(kBundleIdentifierPrefix) + std::string(bundleIdentifier));
  return env;
}

std::string spawnFailureLine(int error) {
  return std::string("posix_spawn failed: ") + std::strerror(error) + "\n";
}

}  // namespace launcher
