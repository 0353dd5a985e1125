#pragma once

#include <memory>
#include <optional>
#include <string>

#include "fernwatch/configuration.h"
#include "common/file_url.h"
#include "fernwatch/finder_sync_base.h"
#include "fernwatch/image.h"
#include "fernwatch/menu.h"

/// The extension's principal class. Its configuration is read once, while
/// the object is created, and only read afterwards, so every operation may
/// run on any thread.
class FinderSync : public platform::FIFinderSync {
 public:
  /// The whole start-up: defaults, loadConfiguration, the watched directories
  /// handed to the default controller, then the two start-up log lines.
  FinderSync();

  void beginObservingDirectoryAtURL(const platform::FileURL& url) override;
  void endObservingDirectoryAtURL(const platform::FileURL& url) override;
  std::string toolbarItemName() const override;
  std::string toolbarItemToolTip() const override;
  /// The configured symbol at 16 points and the configured weight; for a
  /// symbol that does not exist, "terminal" at its default size and weight.
  std::optional<platform::NSImage> toolbarItemImage() const override;
  /// A new menu, titled "", with one item whose action is openInTerminal.
  std::unique_ptr<platform::NSMenu> menuForMenuKind(platform::FIMenuKind kind) override;
  /// The menu item's action: opens the folder Finder points at in the client.
  void openInTerminal(platform::NSObject* sender);

 private:
  void loadConfiguration();
  void openPath(const platform::FileURL& url);

  std::string appDisplayName{finder_extension::kDefaultAppDisplayName};
  std::optional<std::string> urlScheme;
  std::optional<std::string> parentBundleIdentifier;
  std::optional<std::string> finderSyncIcon;
  std::string finderSyncIconWeight{finder_extension::kDefaultIconWeight};
};
