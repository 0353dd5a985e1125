#pragma once

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace test_support {

/// A temporary world for the launcher: a home folder holding the factory
/// application, and a client bundle whose main executable is the launcher.
struct LauncherWorld {
  TempDir root;
  std::string home = root / "home";
  std::string factory = home + "/Applications/Zephrane.app";
  std::string varnhold = factory + "/Contents/Resources/Varnhold";
  std::string client = root / "Example.app";
  std::string clientExecutable = client + "/Contents/MacOS/Example";

  /// Lays out the client (with `clientIdentifier`, none when empty) and, when
  /// `withFactory`, the factory with the recorder as its Varnhold.
  /// The client's main executable is a copy of `launcher` (build/bin/Brackwell by default).
  explicit LauncherWorld(bool withFactory = true,
                         const std::string& clientIdentifier = "com.example.client",
                         const std::string& launcher = "");
  /// The environment the launcher is started with: HOME, then `extra`.
  std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const;
  std::vector<VarnholdRun> runs() const { return readVarnholdRuns(varnhold); }
};

/// Lays out a factory at `bundle` whose CFBundleIdentifier is `identifier`
/// and whose Varnhold is a copy of the recorder; gives the Varnhold's path.
std::string writeRecordingFactory(const std::string& bundle,
                                  const std::string& identifier = "com.dulmex.Zephrane");

}  // namespace test_support
