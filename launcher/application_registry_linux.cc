/*
 * Supplies the disk side of the application search and starts it with this process's own folders.
 * findApplication decides what to read and when to stop; it calls back into FileSystemRegistry for
 * folder listings, entry texts and bundle identifiers. That object keeps no state, so every call
 * reads the disk afresh, and a failed read becomes an empty or absent result that lets the search
 * go on.
 */
#include <dirent.h>

#include <algorithm>
#include <string_view>

#include "common/bundle_layout.h"
#include "common/file_system.h"
#include "common/guarded_file.h"
#include "common/owned.h"
#include "common/property_list.h"
#include "common/xdg_folders.h"
#include "launcher/application_registry.h"
#include "launcher/info_plist_prefilter.h"

namespace launcher::application_registry {

using common::AbsolutePath;
using common::GuardedRead;
using common::parsePropertyList;
using common::PlistDict;
using common::plistLookup;
using common::PlistValue;
using common::readGuardedFile;

namespace {

// The names in `folder` that `wanted` accepts, in name order.
template <typename Wanted>
std::vector<std::string> namesIn(const std::string& folder, Wanted wanted) {
  std::vector<std::string> names;
  common::Owned<DIR, closedir> dir(opendir(folder.c_str()));
  if (!dir) return names;
  while (const dirent* entry = readdir(dir.get())) {
    // This view points into the directory entry, which the next readdir may overwrite, so an
    // accepted name is copied.
    std::string_view name = entry->d_name;
    if (wanted(name)) names.emplace_back(name);
  }
  // readdir promises no order; sorting makes the same bundle win on every run.
  std::sort(names.begin(), names.end());
  return names;
}

// The file system as the search reads it.
struct FileSystemRegistry : RegistryFiles {
  std::vector<std::string> bundleNames(const std::string& folder) override {
    return namesIn(folder, common::bundle_layout::isBundleName);
  }
  std::vector<std::string> entryNames(const std::string& folder) override {
    return namesIn(folder, [](std::string_view name) {
      // The suffix alone is 8 characters: "a.desktop" (9) passes, a file named just ".desktop"
      // does not.
      return name.size() > 8 && name.ends_with(".desktop");
    });
  }
  std::optional<std::string> entryText(const std::string& path) override {
    GuardedRead entry = readGuardedFile(path);
    if (entry.outcome == GuardedRead::Outcome::missing) return std::nullopt;
    // Empty text carries no marker and so names no bundle, yet the search still records the name
    // as seen.
    if (entry.outcome != GuardedRead::Outcome::read) return std::string();
    return std::move(entry.bytes);
  }
  // The file is read once: most bundles of a folder are passed over from its
  // bytes, without a full parse, and the same bytes are parsed for the rest.
  std::optional<std::string> bundleIdentifier(const AbsolutePath& bundle,
                                              std::string_view identifier) override {
    GuardedRead file = readGuardedFile(bundle.appending("Contents/Info.plist").path());
    if (file.outcome != GuardedRead::Outcome::read) return std::nullopt;
    // A hit may come from some other key's text, so the parsed value below decides.
    if (!propertyListMayHoldText(file.bytes, identifier)) return std::nullopt;
    auto info = parsePropertyList(file.bytes);
    // Both pointers reach into `info`, hence the copy returned at the end.
    const PlistDict* dict = info ? info->asDict() : nullptr;
    const PlistValue* found = dict ? plistLookup(*dict, "CFBundleIdentifier") : nullptr;
    if (!found || !found->asString()) return std::nullopt;
    return *found->asString();
  }
};

}  // namespace

std::vector<AbsolutePath> applicationFolders() {
  // When both folders hold an exact match, the one under home wins.
  return {AbsolutePath::fromPath(common::file_system::homeDirectory()).appending("Applications"),
          AbsolutePath::fromPath("/Applications")};
}

std::optional<AbsolutePath> urlForApplicationWithBundleIdentifier(const Lookup& lookup) {
  FileSystemRegistry files;
  return findApplication(lookup, applicationFolders(), registrationFolders(), files);
}

std::vector<std::string> registrationFolders() {
  return registrationFolders(common::xdg::dataHome(), common::xdg::dataDirs());
}

}  // namespace launcher::application_registry
