#include <cstdlib>

#include "common/process_info.h"
#include "launcher/brackwell.h"
#include "launcher/child_launch.h"
#include "launcher/dialogs/application.h"
#include "launcher/notify/notification_relay.h"
#include "launcher/start_signals.h"
#include "launcher/supervision.h"
#include "launcher/system/standard_error.h"

using common::AbsolutePath;

void Brackwell::main(int argc, char** argv, const char* restartCommand) {
  LauncherState& state = launcherState();
  state.arguments.assign(argv, argv + argc);
  state.restartCommandPath = restartCommand;
  launcher::recordStartSignalDispositions();
  // Element 0 locates the bundle, for everything the launcher takes from it
  // (the child's, the relay's, the defaults'), a bare name counting from the
  // working directory as any relative path does; without one (or with an
  // empty one) the running executable's path stands in.
  common::process_info::recordElement0(argc > 0 ? argv[0] : nullptr,
                                       common::process_info::BareName::relativePath);
  AbsolutePath bundleURL = launcher::deriveClientBundle(common::process_info::startPath());
  state.appBundlePath = bundleURL.path();

  setupNotificationRelay();

  std::optional<AbsolutePath> executable = findVarnholdExecutable();
  // The bus has answered the relay's set-up meanwhile; it is complete before
  // anything is done with the search's result.
  launcher::notify::completeNotificationRelaySetUp();
  if (!executable) {
    // Makes the application object before the dialogs that use it: it
    // loads the dialog program the launcher carries into a sealed memory
    // file, ready to run. Only this path does, so a start that finds the
    // factory pays nothing for dialogs.
    launcher::dialogs::Application::shared();
    executable = showFactoryNotFoundDialog();
  }
  if (!executable) {
    launcher::system::standard_error::writeLine("Error: Could not locate Zephrane factory app\n");
    std::exit(1);
  }
  launchAsSupervisor(*executable, bundleURL);
}
