#include "fernwatch/finder_sync.h"

#include "common/bundle.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/names.h"
#include "common/text.h"
#include "fernwatch/configuration.h"
#include "fernwatch/mounted_volumes.h"
#include "fernwatch/open_action.h"
#include "fernwatch/toolbar_menu.h"
#include "fernwatch/url.h"
#include "fernwatch/url_opening.h"
#include "fernwatch/watched_directories.h"

using common::AbsolutePath;
using common::systemLog;
using fernwatch::SymbolImage;

FinderSync::FinderSync() {
  loadConfiguration();

  directoryURLs_ = fernwatch::watchedDirectorySet(
      common::file_system::homeDirectory(),
      [](const std::string& path) { return common::file_system::fileExists(path); },
      fernwatch::mountedVolumeURLs(/*skipHiddenVolumes=*/true));

  systemLog("FinderSyncExtension initialized for " + configuration_.appDisplayName);
  systemLog(fernwatch::watchingDirectoriesLine(directoryURLs_));
}

void FinderSync::loadConfiguration() {
  // The bundle that contains the class: the one element 0 lies in.
  auto bundle = common::Bundle::forStartPath();
  configuration_ =
      fernwatch::configurationFromInfo(bundle ? bundle->infoDictionary() : common::PlistDict{},
                                       bundle ? bundle->bundleIdentifier() : std::nullopt);
  systemLog(fernwatch::configurationLogLine(configuration_));
}

void FinderSync::beginObservingDirectoryAtURL(const AbsolutePath& url) {
  systemLog("FinderSyncExtension: beginObservingDirectory at " + url.path());
}

void FinderSync::endObservingDirectoryAtURL(const AbsolutePath& url) {
  systemLog("FinderSyncExtension: endObservingDirectory at " + url.path());
}

std::string FinderSync::toolbarItemName() const { return configuration_.appDisplayName; }

std::string FinderSync::toolbarItemToolTip() const {
  return fernwatch::toolbarToolTip(configuration_.appDisplayName);
}

std::optional<SymbolImage> FinderSync::toolbarItemImage() const {
  auto configuration = fernwatch::SymbolConfiguration::withPointSize(
      fernwatch::kToolbarSymbolPointSize,
      fernwatch::fontWeightForName(configuration_.finderSyncIconWeight));
  std::string name = fernwatch::toolbarSymbolName(configuration_.finderSyncIcon);
  if (auto symbol = SymbolImage::ofSystemSymbol(name, configuration_.appDisplayName)) {
    if (auto configured = symbol->withConfiguration(configuration)) return configured;
  }
  // The fallback keeps the symbol's default size and weight.
  if (auto fallback = SymbolImage::ofSystemSymbol(fernwatch::kFallbackSymbolName,
                                                  configuration_.appDisplayName)) {
    return fallback;
  }
  // The catalog always holds "terminal"; should it not, a blank image with
  // the accessibility text still keeps the toolbar item from being empty.
  return SymbolImage{{}, configuration_.appDisplayName, std::nullopt};
}

fernwatch::Menu FinderSync::menuForMenuKind(fernwatch::MenuKind kind) const {
  fernwatch::Menu menu{"", {}};
  menu.items.push_back({fernwatch::menuItemTitle(kind, configuration_.appDisplayName),
                        &FinderSync::openInTerminal,
                        SymbolImage::ofSystemSymbol(fernwatch::kMenuItemSymbolName, std::nullopt)});
  return menu;
}

void FinderSync::openInTerminal(const fernwatch::FinderItems& items) {
  // The selection is consulted only when there is no target.
  std::optional<AbsolutePath> item = items.targetedURL;
  if (!item) item = fernwatch::firstSelectedItem(items.selectedItemURLs);
  if (!item) {
    systemLog("FinderSyncExtension: No URL available to open");
    return;
  }
  openPath(*item);
}

void FinderSync::openPath(const AbsolutePath& url) {
  systemLog("FinderSyncExtension: Opening path " + url.path());
  const std::optional<std::string>& urlScheme = configuration_.urlScheme;
  if (!urlScheme || urlScheme->empty()) {
    systemLog(
        "FinderSyncExtension: ERROR - No URL scheme configured. URL scheme is required for "
        "Finder plugin to work.");
    return;
  }
  // Only a scheme proper makes the URL: a configured text such as
  // "file:///etc/passwd#" must not turn the open into a URL of its choosing.
  std::optional<fernwatch::URL> openURL;
  if (common::names::isURLScheme(*urlScheme)) {
    openURL = fernwatch::URL::withString(fernwatch::openURLText(*urlScheme, url.path()));
  }
  // Schemes compare without regard to case.
  if (!openURL || !common::text::equalIgnoringASCIICase(openURL->scheme(), *urlScheme)) {
    systemLog("FinderSyncExtension: ERROR - Could not construct URL scheme URL");
    return;
  }
  systemLog("FinderSyncExtension: Opening via URL scheme: " + openURL->absoluteString());
  // The completion holds nothing of this object: it may run after it is gone.
  fernwatch::url_opening::openURL(
      *openURL, fernwatch::url_opening::OpenConfiguration{},
      [](std::optional<fernwatch::url_opening::RunningApplication> application,
         std::optional<fernwatch::url_opening::OpenError> error) {
        if (auto line = fernwatch::openCompletionLogLine(application, error)) {
          systemLog(*line);
        }
      });
}
