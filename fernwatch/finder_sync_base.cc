/*
 * Supplies the base class's empty defaults and the single controller that carries the target, the
 * selection and the watched directories between the host's side and the extension. One mutex
 * guards all three, but each call locks it for one field only, so two reads in a row may straddle
 * an update.
 */
#include "fernwatch/finder_sync_base.h"

namespace platform {

void FIFinderSync::beginObservingDirectoryAtURL(const FileURL&) {}
void FIFinderSync::endObservingDirectoryAtURL(const FileURL&) {}
std::unique_ptr<NSMenu> FIFinderSync::menuForMenuKind(FIMenuKind) { return nullptr; }

FIFinderSyncController& FIFinderSyncController::defaultController() {
  static FIFinderSyncController controller;
  return controller;
}

std::optional<FileURL> FIFinderSyncController::targetedURL() const {
  std::lock_guard lock(mutex_);
  // The copy is made before the lock is released, so the caller never reads guarded state.
  return targeted_;
}

std::optional<std::vector<FileURL>> FIFinderSyncController::selectedItemURLs() const {
  std::lock_guard lock(mutex_);
  return selected_;
}

void FIFinderSyncController::setDirectoryURLs(std::set<FileURL> urls) {
  std::lock_guard lock(mutex_);
  directories_ = std::move(urls);
}

std::set<FileURL> FIFinderSyncController::directoryURLs() const {
  std::lock_guard lock(mutex_);
  return directories_;
}

void FIFinderSyncController::setTargetedURL(std::optional<FileURL> url) {
  std::lock_guard lock(mutex_);
  targeted_ = std::move(url);
}

void FIFinderSyncController::setSelectedItemURLs(std::optional<std::vector<FileURL>> urls) {
  std::lock_guard lock(mutex_);
  selected_ = std::move(urls);
}

}  // namespace platform
