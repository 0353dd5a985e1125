#include <cstdlib>

#include "common/bundle.h"
#include "common/process_info.h"
#include "common/user_defaults.h"
#include "launcher/brackwell.h"
#include "launcher/child_launch.h"
#include "launcher/diagnostics.h"
#include "launcher/dialogs/alert.h"

using platform::AbsolutePath;

namespace {

constexpr const char* kCachedFactoryPathKey = "FactoryLocator.cachedFactoryPath";

// The launcher process's own defaults: those of the bundle it is the main
// executable of.
platform::UserDefaults standardUserDefaults() {
  return platform::UserDefaults(brackwell::clientBundleIdentifier(platform::Bundle::mainBundle()));
}

}  // namespace

std::optional<AbsolutePath> Brackwell::showFactoryNotFoundDialog() {
  if (!platform::process_info::isMainThread()) {
    brackwell::writeToStandardError(
        "showFactoryNotFoundDialog must be called on the main thread\n");
    std::abort();
  }
  return showFactoryNotFoundDialogImpl();
}

std::optional<AbsolutePath> Brackwell::showFactoryNotFoundDialogImpl() {
  platform::Alert alert;
  alert.messageText = "Zephrane Not Found";
  alert.informativeText =
      "This app requires Zephrane to run.\n\n"
      "Please locate the Zephrane application or download it.";
  alert.alertStyle = platform::AlertStyle::critical;
  alert.addButtonWithTitle("Locate...");
  alert.addButtonWithTitle("Quit");
  // Any answer but the first button leaves the quitting to the caller.
  if (alert.runModal() != platform::kAlertFirstButtonReturn) return std::nullopt;

  std::optional<AbsolutePath> factory = promptUserToLocateFactoryImpl();
  if (!factory) return std::nullopt;
  return getFactoryExecutable(*factory);
}

std::optional<AbsolutePath> Brackwell::promptUserToLocateFactoryImpl() {
  platform::OpenPanel panel;
  panel.title = "Locate Zephrane";
  panel.message = "Please select the Zephrane application.";
  panel.prompt = "Select";
  panel.allowedContentTypes = {platform::ContentType::application};
  panel.allowsMultipleSelection = false;
  panel.canChooseDirectories = false;
  panel.canChooseFiles = true;
  if (panel.runModal() != platform::kModalResponseOK) return std::nullopt;
  std::optional<AbsolutePath> picked = panel.URL();
  if (!picked) return std::nullopt;

  if (validateFactory(*picked)) {
    standardUserDefaults().setString(picked->path(), kCachedFactoryPathKey);
    return picked;
  }
  platform::Alert invalid;
  invalid.messageText = "Invalid Selection";
  invalid.informativeText = "The selected application is not a valid Zephrane installation.";
  invalid.alertStyle = platform::AlertStyle::warning;
  invalid.runModal();
  return std::nullopt;
}
