#include <dirent.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string_view>

#include "common/bundle_layout.h"
#include "common/file_system.h"
#include "common/guarded_file.h"
#include "common/names.h"
#include "common/property_list.h"
#include "common/text.h"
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
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) return names;
  while (const dirent* entry = readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (wanted(name)) names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> appNames(const std::string& folder) {
  return namesIn(folder, common::bundle_layout::isBundleName);
}

std::vector<std::string> desktopEntryNames(const std::string& folder) {
  return namesIn(
      folder, [](std::string_view name) { return name.size() > 8 && name.ends_with(".desktop"); });
}

// Whether the bundle's Info.plist names `identifier` (without regard to case)
// as its CFBundleIdentifier. The file is read once: most bundles of a folder
// are passed over from its bytes, without a full parse, and the same bytes
// are parsed for the rest. A file that cannot be read or parsed names none.
bool infoPlistNames(const AbsolutePath& bundle, std::string_view identifier) {
  GuardedRead file = readGuardedFile(bundle.appending("Contents/Info.plist").path());
  if (file.outcome != GuardedRead::Outcome::read) return false;
  if (!propertyListMayHoldText(file.bytes, identifier)) return false;
  auto info = parsePropertyList(file.bytes);
  const PlistDict* dict = info ? info->asDict() : nullptr;
  const PlistValue* found = dict ? plistLookup(*dict, "CFBundleIdentifier") : nullptr;
  return found && found->asString() &&
         common::text::equalIgnoringASCIICase(*found->asString(), identifier);
}

// The first bundle registered with bundle-register whose Info.plist names
// `identifier`. Only entries that carry the ownership marker are parsed.
std::optional<AbsolutePath> registeredApplication(std::string_view identifier) {
  std::set<std::string> seen;
  for (const std::string& folder : registrationFolders()) {
    for (const std::string& name : desktopEntryNames(folder)) {
      // The desktop reads an entry from the first folder that has its name.
      if (!seen.insert(name).second) continue;
      GuardedRead entry = readGuardedFile(folder + "/" + name);
      if (entry.outcome != GuardedRead::Outcome::read ||
          entry.bytes.find(common::names::kBundleMarkerKey) == std::string::npos) {
        continue;
      }
      auto bundle = registeredBundle(entry.bytes);
      if (bundle && infoPlistNames(*bundle, identifier)) return bundle;
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<AbsolutePath> applicationFolders() {
  return {AbsolutePath::fromPath(common::file_system::homeDirectory()).appending("Applications"),
          AbsolutePath::fromPath("/Applications")};
}

std::optional<AbsolutePath> urlForApplicationWithBundleIdentifier(std::string_view identifier) {
  for (const AbsolutePath& folder : applicationFolders()) {
    for (const std::string& name : appNames(folder.path())) {
      AbsolutePath candidate = folder.appending(name);
      if (infoPlistNames(candidate, identifier)) return candidate;
    }
  }
  return registeredApplication(identifier);
}

std::vector<std::string> registrationFolders() {
  std::vector<std::string> folders{common::xdg::dataHome() + "/applications"};
  for (const std::string& dir : common::xdg::dataDirs()) folders.push_back(dir + "/applications");
  return folders;
}

}  // namespace launcher::application_registry
