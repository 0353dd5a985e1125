#include "tests/support/bundles.h"

namespace test_support {

using common::PlistValue;

LauncherWorld::LauncherWorld(bool withFactory, const std::string& clientIdentifier,
                             const std::string& launcher) {
  copyExecutable(launcher.empty() ? binDir() + "/Brackwell" : launcher, clientExecutable);
  common::PlistDict info{{"CFBundleExecutable", PlistValue{std::string("Example")}},
                         {"CFBundleName", PlistValue{std::string("Example")}}};
  if (!clientIdentifier.empty()) {
    info.emplace_back("CFBundleIdentifier", PlistValue{clientIdentifier});
  }
  writeInfoPlist(client, info);
  makeDirectories(home);
  if (withFactory) writeRecordingFactory(factory);
}

std::string writeRecordingFactory(const std::string& bundle, const std::string& identifier) {
  writeInfoPlist(bundle, {{"CFBundleIdentifier", PlistValue{identifier}}});
  std::string varnhold = bundle + "/Contents/Resources/Varnhold";
  copyExecutable(fixturePath("varnhold_recorder"), varnhold);
  return varnhold;
}

std::vector<std::string> LauncherWorld::environment(const std::vector<std::string>& extra) const {
  std::vector<std::string> env{"HOME=" + home};
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

}  // namespace test_support
