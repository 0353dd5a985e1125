/*
 * Builds on disk what the launcher's tests run against: a client bundle whose executable is a
 * copied launcher and, if wanted, a factory whose Varnhold is a recorder that notes its runs.
 */
#include "tests/support/bundles.h"

namespace test_support {

using common::PlistValue;

LauncherWorld::LauncherWorld(bool withFactory, const std::string& clientIdentifier,
                             const std::string& launcher) {
  copyExecutable(launcher.empty() ? binDir() + "/Brackwell" : launcher, clientExecutable);
  common::PlistDict info{{"CFBundleExecutable", PlistValue{std::string("Example")}},
                         {"CFBundleName", PlistValue{std::string("Example")}}};
  // An empty identifier leaves the key out of the Info.plist altogether, which differs from a key
  // with an empty value.
  if (!clientIdentifier.empty()) {
    info.emplace_back("CFBundleIdentifier", PlistValue{clientIdentifier});
  }
  writeInfoPlist(client, info);
  makeDirectories(home);
  if (withFactory) {
    writeInfoPlist(factory,
                   {{"CFBundleIdentifier", PlistValue{std::string("com.dulmex.Zephrane")}}});
    copyExecutable(fixturePath("varnhold_recorder"), varnhold);
  }
}

std::vector<std::string> LauncherWorld::environment(const std::vector<std::string>& extra) const {
  std::vector<std::string> env{"HOME=" + home};
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

}  // namespace test_support
