#include <cstdlib>

#include "common/process_info.h"
#include "launcher/brackwell.h"
#include "launcher/child_launch.h"
#include "launcher/diagnostics.h"
#include "launcher/dialogs/application.h"
#include "launcher/start_signals.h"
#include "launcher/supervision.h"

using platform::FileURL;

std::string appBundlePath;
std::string restartCommandPath;
int32_t childPID = 0;
std::atomic<bool> restartRequested{false};

void Brackwell::main(const char* restartCommand) {
  restartCommandPath = restartCommand;
  brackwell::recordStartSignalDispositions();
  // Element 0 locates the bundle; without one (or with an empty one) the
  // running executable's own path stands in for it.
  auto arguments = platform::process_info::arguments();
  std::string element0 = !arguments.empty() && !arguments[0].empty()
                             ? arguments[0]
                             : platform::process_info::executablePath();
  FileURL bundleURL = brackwell::deriveClientBundle(element0);
  appBundlePath = bundleURL.path();

  setupNotificationRelay();

  std::optional<FileURL> executable = findVarnholdExecutable();
  if (!executable) {
    platform::Application::shared();
    executable = showFactoryNotFoundDialog();
  }
  if (!executable) {
    brackwell::writeToStandardError("Error: Could not locate Zephrane factory app\n");
    std::exit(1);
  }
  launchAsSupervisor(*executable, bundleURL);
}
