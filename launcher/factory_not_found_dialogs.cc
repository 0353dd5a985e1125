#include <cstdlib>

#include "common/bundle.h"
#include "common/process_info.h"
#include "common/user_defaults.h"
#include "launcher/brackwell.h"
#include "launcher/child_launch.h"
#include "launcher/dialogs/alert.h"
#include "launcher/system/standard_error.h"

using common::AbsolutePath;

namespace {

constexpr const char* kCachedFactoryPathKey = "FactoryLocator.cachedFactoryPath";

// The launcher process's own defaults: those of the bundle it is the main
// executable of, the one it was started in (element 0).
common::UserDefaults standardUserDefaults() {
  return common::UserDefaults(launcher::clientBundleIdentifier(common::Bundle::mainBundle()));
}

}  // namespace

std::optional<AbsolutePath> Brackwell::showFactoryNotFoundDialog() {
  if (!common::process_info::isMainThread()) {
    launcher::system::standard_error::writeLine(
        "showFactoryNotFoundDialog must be called on the main thread\n");
    std::abort();
  }
  return showFactoryNotFoundDialogImpl();
}

std::optional<AbsolutePath> Brackwell::showFactoryNotFoundDialogImpl() {
  launcher::dialogs::Alert alert;
  alert.messageText = "Zephrane Not Found";
  alert.informativeText =
      "This app requires Zephrane to run.\n\n"
      "Please locate the Zephrane application or download it.";
  alert.alertStyle = launcher::dialogs::AlertStyle::critical;
  alert.addButtonWithTitle("Locate...");
  alert.addButtonWithTitle("Quit");
  // Any answer but the first button leaves the quitting to the caller.
  if (alert.runModal() != launcher::dialogs::kAlertFirstButtonReturn) return std::nullopt;

  std::optional<AbsolutePath> factory = promptUserToLocateFactoryImpl();
  if (!factory) return std::nullopt;
  // Can still be none for a validated bundle, because this step also requires the file to be
  // executable.
  return getFactoryExecutable(*factory);
}

std::optional<AbsolutePath> Brackwell::promptUserToLocateFactoryImpl() {
  launcher::dialogs::OpenPanel panel;
  panel.title = "Locate Zephrane";
  panel.message = "Please select the Zephrane application.";
  panel.prompt = "Select";
  panel.allowedContentTypes = {launcher::dialogs::ContentType::application};
  panel.allowsMultipleSelection = false;
  panel.canChooseDirectories = false;
  panel.canChooseFiles = true;
  if (panel.runModal() != launcher::dialogs::kModalResponseOK) return std::nullopt;
  std::optional<AbsolutePath> picked = panel.URL();
  // A confirmed panel without a usable path is treated like a cancelled one.
  if (!picked) return std::nullopt;

  // Only a bundle that passes is stored, so a wrong pick leaves an earlier stored path untouched.
  if (validateFactory(*picked)) {
    // A failure has its line on standard error; the picked factory serves this run all the same.
    (void)standardUserDefaults().setString(picked->path(), kCachedFactoryPathKey);
    return picked;
  }
  launcher::dialogs::Alert invalid;
  invalid.messageText = "Invalid Selection";
  invalid.informativeText = "The selected application is not a valid Zephrane installation.";
  invalid.alertStyle = launcher::dialogs::AlertStyle::warning;
  // The answer does not matter: the person is told once and not asked again, and the caller
  // receives none.
  invalid.runModal();
  return std::nullopt;
}
