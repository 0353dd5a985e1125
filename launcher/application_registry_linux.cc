#include <dirent.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "common/bundle.h"
#include "common/bundle_layout.h"
#include "common/file_system.h"
#include "common/guarded_file.h"
#include "launcher/application_registry.h"
#include "launcher/info_plist_prefilter.h"

namespace platform::application_registry {
namespace {

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

std::vector<std::string> appNames(const std::string& folder) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) return names;
  while (const dirent* entry = readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (bundle_layout::isBundleName(name)) names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Whether the bundle's Info.plist may hold `identifier`, from its bytes:
// most bundles of a folder are passed over without a full parse. A file
// the guarded reader refuses is left to the full read, which refuses it too.
bool infoPlistMayHold(const AbsolutePath& bundle, std::string_view identifier) {
  GuardedRead file = readGuardedFile(bundle.appending("Contents/Info.plist").path());
  if (file.outcome != GuardedRead::Outcome::read) return true;
  return propertyListMayHoldText(file.bytes, identifier);
}

}  // namespace

std::vector<AbsolutePath> applicationFolders() {
  return {AbsolutePath::fromPath(file_system::homeDirectory()).appending("Applications"),
          AbsolutePath::fromPath("/Applications")};
}

std::optional<AbsolutePath> urlForApplicationWithBundleIdentifier(std::string_view identifier) {
  for (const AbsolutePath& folder : applicationFolders()) {
    for (const std::string& name : appNames(folder.path())) {
      AbsolutePath candidate = folder.appending(name);
      if (!infoPlistMayHold(candidate, identifier)) continue;
      auto bundle = Bundle::atURL(candidate);
      if (!bundle) continue;
      auto found = bundle->bundleIdentifier();
      if (found && equalIgnoringCase(*found, identifier)) return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace platform::application_registry
