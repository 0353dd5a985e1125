#include "launcher/application_registry.h"

#include <algorithm>
#include <set>

#include "common/key_file.h"
#include "common/names.h"
#include "common/text.h"

namespace launcher::application_registry {

using common::AbsolutePath;

namespace {

constexpr std::string_view kEntryGroup = "Desktop Entry";
constexpr std::string_view kEntrySuffix = ".desktop";
// The system data folders that bundle-register writes.
constexpr std::string_view kSystemDataFolders[] = {"/usr/local/share", "/usr/share"};

std::string_view withoutTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// One search: the bundles read so far, the entry names seen (the first
// folder holding a name shadows the later ones), and the first bundle whose
// identifier differs from the one looked for only in case.
class Search {
 public:
  Search(const Lookup& lookup, RegistryFiles& files) : lookup_(lookup), files_(files) {}

  // Whether `bundle` is the application, spelled exactly. Each bundle is read once.
  bool found(const AbsolutePath& bundle, bool followed) {
    if (!read_.insert(bundle.path()).second) return false;
    auto identifier = files_.bundleIdentifier(bundle, lookup_.identifier);
    if (!identifier || !common::text::equalIgnoringASCIICase(*identifier, lookup_.identifier)) {
      return false;
    }
    // A followed entry's bundle is checked only once it claims the identifier.
    if (followed && lookup_.mayFollow && !lookup_.mayFollow(bundle)) return false;
    if (*identifier == lookup_.identifier) {
      exact_ = bundle;
      return true;
    }
    if (!otherSpelling_) otherSpelling_ = bundle;
    return false;
  }

  // Whether the entry `name` of `folder` names the application, spelled
  // exactly. A shadowed entry is not read.
  bool foundThroughEntry(const std::string& folder, const std::string& name) {
    if (seen_.contains(name)) return false;
    auto text = files_.entryText(folder + "/" + name);
    if (!text) return false;
    seen_.insert(name);
    auto bundle = registeredBundle(*text);
    return bundle && found(*bundle, true);
  }

  std::optional<AbsolutePath> result() const { return exact_ ? exact_ : otherSpelling_; }

 private:
  const Lookup& lookup_;
  RegistryFiles& files_;
  std::set<std::string> read_;
  std::set<std::string> seen_;
  std::optional<AbsolutePath> exact_;
  std::optional<AbsolutePath> otherSpelling_;
};

// The entry names of a folder in the order they are read: those named after
// `identifier` in any case first (the exact spelling before the others),
// then the rest, each group in name order.
std::vector<std::string> inReadingOrder(std::vector<std::string> names,
                                        const std::string& ownName) {
  auto rank = [&](const std::string& name) {
    if (name == ownName) return 0;
    return common::text::equalIgnoringASCIICase(name, ownName) ? 1 : 2;
  };
  std::stable_sort(names.begin(), names.end(),
                   [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
  return names;
}

}  // namespace

std::optional<AbsolutePath> registeredBundle(std::string_view desktopEntry) {
  namespace key_file = common::key_file;
  auto hidden = key_file::rawValue(desktopEntry, kEntryGroup, "Hidden");
  if (hidden && *hidden == "true") return std::nullopt;
  auto marker = key_file::rawValue(desktopEntry, kEntryGroup, common::names::kBundleMarkerKey);
  if (!marker) return std::nullopt;
  std::string path = key_file::unescaped(*marker);
  // A relative path would count from the launcher's working directory.
  if (path.empty() || path.front() != '/') return std::nullopt;
  return common::AbsolutePath::fromPath(path);
}

std::vector<std::string> registrationFolders(const std::string& dataHome,
                                             const std::vector<std::string>& dataDirs) {
  std::vector<std::string> folders{dataHome + "/applications"};
  for (const std::string& dir : dataDirs) {
    std::string_view plain = withoutTrailingSlashes(dir);
    if (std::find(std::begin(kSystemDataFolders), std::end(kSystemDataFolders), plain) !=
        std::end(kSystemDataFolders)) {
      folders.push_back(std::string(plain) + "/applications");
    }
  }
  return folders;
}

std::optional<AbsolutePath> findApplication(const Lookup& lookup,
                                            const std::vector<AbsolutePath>& applicationFolders,
                                            const std::vector<std::string>& entryFolders,
                                            RegistryFiles& files) {
  Search search(lookup, files);
  // Where the application most likely is: nothing else is read when it is there.
  for (const AbsolutePath& folder : applicationFolders) {
    if (search.found(folder.appending(lookup.likelyBundleName), false)) return search.result();
  }
  const std::string ownEntry = lookup.identifier + std::string(kEntrySuffix);
  for (const std::string& folder : entryFolders) {
    if (search.foundThroughEntry(folder, ownEntry)) return search.result();
  }
  for (const AbsolutePath& folder : applicationFolders) {
    for (const std::string& name : files.bundleNames(folder.path())) {
      if (search.found(folder.appending(name), false)) return search.result();
    }
  }
  for (const std::string& folder : entryFolders) {
    for (const std::string& name : inReadingOrder(files.entryNames(folder), ownEntry)) {
      if (search.foundThroughEntry(folder, name)) return search.result();
    }
  }
  return search.result();
}

}  // namespace launcher::application_registry
