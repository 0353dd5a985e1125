#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/file_url.h"
#include "fernwatch/image.h"
#include "fernwatch/menu.h"
#include "fernwatch/object.h"

namespace platform {

/// The kind of menu that Finder asks an extension for (FIMenuKind).
using FIMenuKind = uint64_t;
inline constexpr FIMenuKind FIMenuKindContextualMenuForItems = 0;
inline constexpr FIMenuKind FIMenuKindContextualMenuForContainer = 1;
inline constexpr FIMenuKind FIMenuKindContextualMenuForSidebar = 2;
inline constexpr FIMenuKind FIMenuKindToolbarItemMenu = 3;

/// The base class of a Finder Sync extension's principal class (FIFinderSync).
/// The extension host creates one object of the principal class and calls
/// these on it; the base versions do nothing and supply nothing.
class FIFinderSync : public NSObject {
 public:
  FIFinderSync() = default;
  FIFinderSync(const FIFinderSync&) = delete;
  FIFinderSync& operator=(const FIFinderSync&) = delete;

  /// Finder began showing `url`, one of the watched directories or below one.
  virtual void beginObservingDirectoryAtURL(const FileURL& url);
  /// Finder stopped showing `url`.
  virtual void endObservingDirectoryAtURL(const FileURL& url);
  virtual std::string toolbarItemName() const { return {}; }
  virtual std::string toolbarItemToolTip() const { return {}; }
  virtual std::optional<NSImage> toolbarItemImage() const { return std::nullopt; }
  /// A new menu of the given kind, or none.
  virtual std::unique_ptr<NSMenu> menuForMenuKind(FIMenuKind kind);
};

/// The Finder Sync controller (FIFinderSyncController): what Finder is
/// pointing at for the current action, and the directories the extension
/// watches. Finder's side (the extension host) sets the targeted and
/// selected items before it delivers a menu action.
class FIFinderSyncController {
 public:
  static FIFinderSyncController& defaultController();

  /// The folder the current Finder action aims at, or none.
  std::optional<FileURL> targetedURL() const;
  /// The items selected in Finder, or none.
  std::optional<std::vector<FileURL>> selectedItemURLs() const;
  /// From now on exactly these directories are the watched ones.
  void setDirectoryURLs(std::set<FileURL> urls);
  std::set<FileURL> directoryURLs() const;

  /// Finder's side: what the next action is about.
  void setTargetedURL(std::optional<FileURL> url);
  void setSelectedItemURLs(std::optional<std::vector<FileURL>> urls);

 private:
  FIFinderSyncController() = default;
  mutable std::mutex mutex_;
  std::optional<FileURL> targeted_;
  std::optional<std::vector<FileURL>> selected_;
  std::set<FileURL> directories_;
};

}  // namespace platform
