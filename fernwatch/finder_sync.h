#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "common/absolute_path.h"
#include "fernwatch/configuration.h"
#include "fernwatch/image.h"
#include "fernwatch/menu.h"

/// The extension: the one object the extension host creates and asks. Its
/// configuration and watched directories are worked out once, while the
/// object is created, and only read afterwards.
class FinderSync {
 public:
  /// The whole start-up: defaults, loadConfiguration, the watched
  /// directories, then the two start-up log lines.
  FinderSync();
  FinderSync(const FinderSync&) = delete;
  FinderSync& operator=(const FinderSync&) = delete;

  /// The directories the extension watches (the file manager offers its
  /// menus in these and below them).
  const std::set<common::AbsolutePath>& directoryURLs() const { return directoryURLs_; }

  /// The file manager began showing `url`, one of the watched directories or below one.
  void beginObservingDirectoryAtURL(const common::AbsolutePath& url);
  /// The file manager stopped showing `url`.
  void endObservingDirectoryAtURL(const common::AbsolutePath& url);
  std::string toolbarItemName() const;
  std::string toolbarItemToolTip() const;
  /// The configured symbol at 16 points and the configured weight; for a
  /// symbol that does not exist, "terminal" at its default size and weight.
  std::optional<fernwatch::SymbolImage> toolbarItemImage() const;
  /// A new menu, titled "", with one item whose action is openInTerminal.
  fernwatch::Menu menuForMenuKind(fernwatch::MenuKind kind) const;
  /// The menu item's action: opens the item the file manager points at (the
  /// targeted folder, else the first selected item) in the client.
  void openInTerminal(const fernwatch::FinderItems& items);

 private:
  void loadConfiguration();
  void openPath(const common::AbsolutePath& url);

  fernwatch::Configuration configuration_;
  std::set<common::AbsolutePath> directoryURLs_;
};
