// The plan from the snapshot alone: what every planner needs worked out
// first (the installed entries, the schemes kept, the extension offered), the
// one ownership rule, and the checks and planners of the table run in order.
#include "registration/plan.h"

#include <algorithm>
#include <set>

#include "common/extension_protocol.h"
#include "common/key_file.h"
#include "common/names.h"
#include "registration/desktop_entry.h"
#include "registration/extension_files.h"
#include "registration/identifier_spelling.h"
#include "registration/planning.h"
#include "registration/thunar_actions.h"

namespace registration {

std::optional<std::string> ownerOtherThan(const Ownership& rule, std::string_view text,
                                          const std::string& bundlePath, const Snapshot& snapshot) {
  auto mark = valueIn(text, rule.group, desktop::kBundleKey);
  bool marked =
      !rule.needsMarker ||
      valueIn(text, rule.group, common::extension_protocol::kActivationMarkerKey) == "true";
  if (marked && mark && (*mark == bundlePath || !snapshot.bundlesThere.contains(*mark))) {
    return std::nullopt;
  }
  if (marked && mark) return "the bundle at " + *mark;
  std::string owner(rule.stranger);
  auto name = valueIn(text, rule.group, rule.namingKey, rule.rawName);
  if (name || rule.namedAlways) {
    owner += " (" + std::string(rule.namingKey) + "=" + name.value_or("") + ")";
  }
  return owner;
}

bool Plan::changesAnything() const {
  return std::any_of(changes.begin(), changes.end(),
                     [](const FileChange& change) { return change.changes; });
}

std::string withoutControlCharacters(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return text;
}

std::string withoutLineBreaks(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

std::optional<std::string> valueIn(std::string_view text, std::string_view group,
                                   std::string_view key, bool raw) {
  auto value = common::key_file::rawValue(text, group, key);
  if (!value || raw) return value;
  return common::key_file::unescaped(*value);
}

// The icon files of `id` in the user's theme, in any size.
std::vector<std::string> iconFilesOf(const Planning& p, const std::string& id) {
  std::vector<std::string> files;
  for (const std::string& folder : p.snapshot.listing(p.places.icons())) {
    for (const char* extension : {".png", ".svg"}) {
      std::string file = folder + "/apps/" + id + extension;
      if (p.snapshot.file(file).present()) files.push_back(file);
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Whether the icon file at `path` is one the registration installed: a
// regular file (a link is the user's) whose bytes match what the desktop
// entry `entryText` records for it; for an entry written before icons were
// recorded, whose bytes are those of the bundle's icon now.
bool installedByUs(const Planning& p, const std::string& path, const std::string& entryText) {
  const FileState& state = p.snapshot.file(path);
  if (state.kind != FileState::Kind::regular) return false;
  const auto* bytes = state.text();
  if (!bytes || !*bytes) return false;
  auto recorded = desktop::installedIcons(entryText);
  if (!recorded) return p.bundleIcon && **bytes == *p.bundleIcon;
  std::string relative = path.substr(p.places.dataHome.size() + 1);
  return std::any_of(recorded->begin(), recorded->end(), [&](const desktop::InstalledIcon& icon) {
    return icon.path == relative && icon.digest == desktop::digestOf(**bytes);
  });
}

// The folders of `relative` (paths below the data folder, as an entry
// records them) as absolute paths; a record that reaches out of the data
// folder is no record of ours.
std::vector<std::string> foldersBelow(const std::string& dataHome,
                                      const std::vector<std::string>& relative) {
  std::vector<std::string> folders;
  for (const std::string& folder : relative) {
    if (folder.empty() || folder.starts_with('/') || folder.find("..") != std::string::npos) {
      continue;
    }
    folders.push_back(dataHome + "/" + folder);
  }
  return folders;
}

namespace {

// Records the folders from `base` down to the file at `relative` (below it)
// that the registration made, in `made` under `key`: those the earlier entry
// records, and those not there yet.
void recordMade(Planning& p, const std::string& base, std::string_view key,
                std::vector<std::string>& made, const std::string& relative) {
  std::vector<std::string> earlier = desktop::madeFolders(p.earlierEntry, key);
  for (size_t slash = relative.find('/'); slash != std::string::npos;
       slash = relative.find('/', slash + 1)) {
    std::string folder = relative.substr(0, slash);
    bool recorded = std::find(earlier.begin(), earlier.end(), folder) != earlier.end();
    if ((recorded || !p.snapshot.exists(base + "/" + folder)) &&
        std::find(made.begin(), made.end(), folder) == made.end()) {
      made.push_back(folder);
    }
  }
}

}  // namespace

void madeFor(Planning& p, const std::string& relative) {
  recordMade(p, p.places.dataHome, desktop::kMadeFoldersKey, p.entry.madeFolders, relative);
}

// The same for a file written at `path` in the data folder or the
// configuration folder.
void madeForFile(Planning& p, const std::string& path) {
  if (path.starts_with(p.places.dataHome + "/")) {
    madeFor(p, path.substr(p.places.dataHome.size() + 1));
  } else if (path.starts_with(p.places.configHome + "/")) {
    recordMade(p, p.places.configHome, desktop::kMadeConfigFoldersKey, p.entry.madeConfigFolders,
               path.substr(p.places.configHome.size() + 1));
  }
}

// The action files in `folder` that carry our marker and name the bundle,
// under the name registration writes ("fernwatch-<extension>.desktop"); one
// of another name is the user's copy, which stays with a warning.
std::vector<std::string> actionFilesFor(Planning& p, const std::string& folder) {
  std::vector<std::string> files;
  for (const std::string& path : p.snapshot.listing(folder)) {
    const auto* text = p.snapshot.file(path).text();
    if (!text || !*text) continue;
    if (desktop::entryValue(**text, common::extension_protocol::kActivationMarkerKey) == "true" &&
        desktop::entryValue(**text, desktop::kBundleKey) == p.client.bundlePath) {
      std::string name = path.substr(path.rfind('/') + 1);
      constexpr std::string_view kPrefix = "fernwatch-", kSuffix = ".desktop";
      if (name.starts_with(kPrefix) && name.ends_with(kSuffix) &&
          common::names::isValidBusName(
              name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size()))) {
        files.push_back(path);
      } else {
        p.extensionWarnings.push_back(path + " names the bundle but is not a file registration " +
                                      "wrote (another name); it is left as it is");
      }
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// What the user's uca.xml starts from when there is none: the system's
// actions (so that they stay in Thunar), else an empty list.
std::string seedActions(const Planning& p, std::vector<std::string>& warnings) {
  if (p.snapshot.systemActions.empty()) return std::string(kEmptyActions);
  auto text = p.consult(p.snapshot.systemActions, warnings);
  if (!text || !thunar::layoutOf(*text)) return std::string(kEmptyActions);
  return *text;
}

namespace {

// Every desktop file of the applications folders, the user's first; its id
// is its path below its folder with '/' written as '-'.
std::vector<InstalledEntry> installedEntries(const Planning& p,
                                             std::vector<std::string>& warnings) {
  std::vector<InstalledEntry> entries;
  std::vector<std::string> roots = p.places.applicationFolders();
  for (size_t i = 0; i < roots.size(); ++i) {
    for (const std::string& path : p.snapshot.listing(roots[i])) {
      std::string id = path.substr(roots[i].size() + 1);
      std::replace(id.begin(), id.end(), '/', '-');
      auto text = p.consult(path, warnings);
      entries.push_back({id, path, text.value_or(""), i == 0});
    }
  }
  return entries;
}

// Whether `entry` was written by this registration (for any bundle).
bool writtenByUs(const InstalledEntry& entry) {
  return entry.user && desktop::entryValue(entry.text, desktop::kBundleKey).has_value();
}

// The desktop files of the user's applications folder written for the bundle:
// marked for it, under a name registration writes, "<identifier>.desktop" for
// the bundle's identifier or, with its digest line intact, for one it was
// registered under before (a moved or renamed bundle's old entry). Any other
// file marked for it (a menu editor's copy under another name) is the user's:
// it stays, with one warning line.
std::vector<InstalledEntry> entriesFor(Planning& p) {
  std::vector<InstalledEntry> found;
  for (const InstalledEntry& entry : p.installed) {
    if (!entry.user ||
        desktop::entryValue(entry.text, desktop::kBundleKey) != p.client.bundlePath) {
      continue;
    }
    bool named = entry.path == p.places.applications() + "/" + entry.id && entry.id.size() > 8 &&
                 common::names::isValidBusName(entry.id.substr(0, entry.id.size() - 8));
    bool own = !p.client.identifier.empty() && entry.id == p.client.desktopFileName();
    if (named && (own || desktop::sealOf(entry.text) == desktop::Seal::intact)) {
      found.push_back(entry);
    } else if (!(own && !p.removal)) {
      p.scanWarnings.push_back(entry.path + " names the bundle but is not an entry " +
                               "registration wrote (another name, edited); it is left as it is");
    }
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return found;
}

// The installed desktop file that some mimeapps.list names as the default of
// `type`, and that list; none when there is none. The user's list is taken as `userList`.
std::optional<std::pair<std::string, std::string>> workingDefault(
    Planning& p, const std::string& userList, const std::string& type,
    const std::set<std::string>& installed) {
  for (const std::string& list : p.places.mimeappsLists()) {
    std::string text = list == p.places.userMimeappsList()
                           ? userList
                           : p.consult(list, p.schemeWarnings).value_or("");
    for (const std::string& id : desktop::defaultApplications(text, type)) {
      if (installed.contains(id)) return std::pair{id, list};
    }
  }
  return std::nullopt;
}

// Who has the scheme type `type` when the bundle's entry is written: no one,
// the bundle itself (a working default names it), or another application (a
// working default, or an installed desktop file that lists the type while no
// default names anyone: GIO would pick it or ours by the order of the
// folders, and the user's folder comes first).
struct Holder {
  enum Kind { nobody, bundle, other } kind = nobody;
  std::string id;
  std::string list;  // the mimeapps.list that names it, if one does
};
Holder holderOf(Planning& p, const std::string& type) {
  std::string fileName = p.client.desktopFileName();
  std::set<std::string> ids;
  for (const InstalledEntry& each : p.installed) ids.insert(each.id);
  ids.insert(fileName);
  if (auto current = workingDefault(p, p.list, type, ids)) {
    return {current->first == fileName ? Holder::bundle : Holder::other, current->first,
            current->second};
  }
  auto handler = std::find_if(p.installed.begin(), p.installed.end(), [&](const auto& other) {
    return other.id != fileName && !writtenByUs(other) && desktop::handlesType(other.text, type);
  });
  if (handler != p.installed.end()) return {Holder::other, handler->id, {}};
  return {};
}

// The identifiers of the activation files marked as written for the bundle.
// Files that cannot be read are passed over, each with a warning.
std::vector<std::string> activationFilesServing(Planning& p) {
  std::vector<std::string> identifiers;
  for (const std::string& path : p.snapshot.listing(p.places.activationFolder())) {
    auto text = p.consult(path, p.extensionWarnings);
    if (!text || valueIn(*text, kServiceGroup, desktop::kBundleKey) != p.client.bundlePath) {
      continue;
    }
    auto name = common::key_file::rawValue(*text, kServiceGroup, "Name");
    if (name && common::names::isValidBusName(*name) &&
        path.substr(path.rfind('/') + 1) == activationFileName(*name)) {
      identifiers.push_back(*name);
    }
  }
  std::sort(identifiers.begin(), identifiers.end());
  return identifiers;
}

// ---------------------------------------------------------------------------
// What every planner needs worked out first, in the order it was worked out
// by hand before: the installed entries, the icons' record, the schemes.

void resolve(Planning& p) {
  p.installed = installedEntries(p, p.scanWarnings);
  p.ours = entriesFor(p);
  if (const auto* text = p.snapshot.file(p.places.userMimeappsList()).text()) {
    p.listBefore = *text;
  }
  p.list = p.listBefore.value_or("");
  // The bundle's icon as it is now; for a registration, only one that can be installed.
  if (p.client.iconSource) {
    const auto* bytes = p.snapshot.file(*p.client.iconSource).text();
    if (bytes && *bytes &&
        (p.removal ||
         themeIconPath(*p.client.iconSource, **bytes, p.places.icons(), p.client.identifier))) {
      p.bundleIcon = **bytes;
    }
  }
  if (p.removal) {
    for (const InstalledEntry& entry : p.ours) p.list = desktop::withoutDefault(p.list, entry.id);
    p.staleActivations = activationFilesServing(p);
    return;
  }
  std::string fileName = p.client.desktopFileName();
  std::erase_if(p.ours, [&](const InstalledEntry& entry) { return entry.id == fileName; });
  if (const auto* text = p.snapshot.file(p.target()).text(); text && *text) {
    p.earlierEntry = **text;
  }
  p.entry.name = p.client.name;
  p.entry.executable = p.client.executable;
  p.entry.bundlePath = p.client.bundlePath;
  p.entry.categories = p.client.categories;
  p.entry.identifier = p.client.identifier;

  for (const InstalledEntry& stale : p.ours) p.list = desktop::withoutDefault(p.list, stale.id);
  std::set<std::string> types;
  for (const std::string& scheme : p.client.schemes) {
    types.insert(desktop::schemeHandlerType(scheme));
  }
  p.list =
      desktop::withoutDefault(p.list, fileName, types, desktop::Removal::whereItIsTheOnlyDefault);
  // A scheme that another application keeps is not even listed in the
  // entry: with no default anywhere, GIO takes the first handler in the
  // order of the data folders, and the user's folder, where ours lies, comes first.
  std::vector<std::pair<std::string, std::string>> schemesLeft;
  for (const std::string& scheme : p.client.schemes) {
    std::string type = desktop::schemeHandlerType(scheme);
    Holder holder = holderOf(p, type);
    if (holder.kind == Holder::other) {
      p.schemeWarnings.push_back(p.client.argument + ": the scheme " + scheme + " stays with " +
                                 holder.id + "; the bundle is not registered for it");
      schemesLeft.emplace_back(scheme, holder.id);
      p.plan.schemesKept.push_back({scheme, holder.id, holder.list});
      continue;
    }
    p.entry.schemes.push_back(scheme);
    if (holder.kind == Holder::nobody) p.list = desktop::withDefault(p.list, type, fileName);
  }
  p.plan.schemes = p.entry.schemes;

  // "Open in" would hand the folder to whichever application keeps the
  // extension's scheme: the extension is not offered for this bundle at all
  // then (what an earlier registration wrote for it goes).
  p.extension = p.client.usableExtension();
  if (p.extension && p.extension->urlScheme) {
    std::string scheme = *p.extension->urlScheme;
    for (char& c : scheme) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    auto& schemes = p.client.schemes;
    if (std::find(schemes.begin(), schemes.end(), scheme) == schemes.end()) {
      Holder holder = holderOf(p, desktop::schemeHandlerType(scheme));
      if (holder.kind == Holder::other) schemesLeft.emplace_back(scheme, holder.id);
    }
    for (const auto& [left, keeper] : schemesLeft) {
      if (left != scheme) continue;
      p.schemeWarnings.push_back(p.client.argument + ": the extension's scheme " + scheme +
                                 " stays with " + keeper + ", so \"" + p.extension->toolbarToolTip +
                                 "\" would open folders in that application; the extension's " +
                                 "activation file and file-manager actions are not written");
      p.extension = nullptr;
      break;
    }
  }
  // What an earlier identifier of the same bundle left: its activation file and action.
  p.staleActivations = activationFilesServing(p);
  if (p.extension) std::erase(p.staleActivations, p.extension->identifier);
}

}  // namespace

Plan plan(const Snapshot& snapshot, const Client& client, const Places& places, bool removal,
          bool force) {
  Planning p(snapshot, client, places, removal, force);
  resolve(p);
  if (auto refusal = spellingRefusal(p)) {
    Plan refused;
    refused.refusal = std::move(refusal);
    return refused;
  }
  for (const FileKind& kind : fileKinds()) {
    if (auto refusal = kind.check(p)) {
      Plan refused;
      refused.refusal = std::move(refusal);
      return refused;
    }
  }
  p.plan.nothingRegistered = removal && p.ours.empty() && p.staleActivations.empty();
  for (const FileKind& kind : fileKinds()) kind.plan(p);
  // Nothing is rewritten that would not change.
  for (FileChange& change : p.plan.changes) {
    const FileState& state = snapshot.file(change.path);
    change.changes = change.contents ? state.text() == nullptr || *state.text() != change.contents
                                     : state.present();
  }
  std::erase_if(p.plan.changes, [](const FileChange& change) { return !change.changes; });
  p.plan.refreshes = std::any_of(p.plan.changes.begin(), p.plan.changes.end(), [&](const auto& c) {
    return c.path.starts_with(places.applications() + "/") && c.path.ends_with(".desktop");
  });
  for (auto* warnings :
       {&p.scanWarnings, &p.iconWarnings, &p.schemeWarnings, &p.extensionWarnings}) {
    p.plan.warnings.insert(p.plan.warnings.end(), warnings->begin(), warnings->end());
  }
  return std::move(p.plan);
}

}  // namespace registration
