// The plan: every kind of file registration writes, checked and then
// planned from the snapshot alone.
#include "registration/plan.h"

#include <algorithm>
#include <set>

#include "common/extension_protocol.h"
#include "common/key_file.h"
#include "registration/action_files.h"
#include "registration/desktop_entry.h"
#include "registration/extension_files.h"
#include "registration/thunar_actions.h"

namespace registration {

namespace {

// What a new uca.xml holds besides the action.
constexpr std::string_view kEmptyActions =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n";
constexpr std::string_view kServiceGroup = "D-BUS Service";

const Ownership kEntryOwnership{"Desktop Entry", false, "another application", "Name", true, false};
const Ownership kActivationOwnership{kServiceGroup, false, "another program", "Exec", true, true};
const Ownership kActionOwnership{"Desktop Entry", true, "another program", "Name", false, false};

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
                                   std::string_view key, bool raw = false) {
  auto value = common::key_file::rawValue(text, group, key);
  if (!value || raw) return value;
  return common::key_file::unescaped(*value);
}

}  // namespace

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

// ---------------------------------------------------------------------------
// What the planners share: the snapshot, the client, and what one planner
// works out for the next (the entry's icon record, the edited mimeapps.list,
// the schemes kept, the extension offered).

struct InstalledEntry {
  std::string id;
  std::string path;
  std::string text;
  bool user = false;  // in the user's applications folder
};

struct Planning {
  Planning(const Snapshot& snapshot, const Client& client, const Places& places, bool removal)
      : snapshot(snapshot), client(client), places(places), removal(removal) {}

  const Snapshot& snapshot;
  const Client& client;
  const Places& places;
  bool removal;
  Plan plan;

  // Warnings, each planner's in its place of the order the user reads them.
  std::vector<std::string> scanWarnings, iconWarnings, schemeWarnings, extensionWarnings;

  std::vector<InstalledEntry> installed;
  /// The user's entries marked for the bundle: those to remove (for a
  /// registration, those under another identifier).
  std::vector<InstalledEntry> ours;
  /// The entry in our place, when it is ours: its record of icons and folders.
  std::string earlierEntry;
  desktop::ClientEntry entry;
  std::optional<std::string> bundleIcon;  // the bytes of the bundle's icon now
  std::optional<std::string> listBefore;  // the user's mimeapps.list
  std::string list;                       // and as the plan leaves it
  /// The extension offered: none without one, or when its scheme stays with another application.
  const Extension* extension = nullptr;
  /// The identifiers of activation files marked for the bundle that go.
  std::vector<std::string> staleActivations;

  std::string target() const { return places.applications() + "/" + client.desktopFileName(); }
  void change(std::string path, std::optional<std::string> contents, mode_t mode = 0644,
              bool throughLinks = true) {
    plan.changes.push_back({std::move(path), std::move(contents), mode, throughLinks});
  }
  // A file only consulted: its text, or none; a failure becomes a warning.
  std::optional<std::string> consult(const std::string& path,
                                     std::vector<std::string>& warnings) const {
    const FileState& state = snapshot.file(path);
    if (const std::string* failure = state.failure()) {
      warnings.push_back(*failure + "; passed over");
      return std::nullopt;
    }
    return *state.text();
  }
};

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

// The desktop files of the user's applications folder written for the bundle.
std::vector<InstalledEntry> entriesFor(const Planning& p) {
  std::vector<InstalledEntry> found;
  for (const InstalledEntry& entry : p.installed) {
    if (entry.user && entry.path == p.places.applications() + "/" + entry.id &&
        desktop::entryValue(entry.text, desktop::kBundleKey) == p.client.bundlePath) {
      found.push_back(entry);
    }
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return found;
}

// The installed desktop file that some mimeapps.list names as the default of
// `type`, none when there is none; the user's list is taken as `userList`.
std::optional<std::string> workingDefault(Planning& p, const std::string& userList,
                                          const std::string& type,
                                          const std::set<std::string>& installed) {
  for (const std::string& list : p.places.mimeappsLists()) {
    std::string text = list == p.places.userMimeappsList()
                           ? userList
                           : p.consult(list, p.schemeWarnings).value_or("");
    for (const std::string& id : desktop::defaultApplications(text, type)) {
      if (installed.contains(id)) return id;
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
};
Holder holderOf(Planning& p, const std::string& type) {
  std::string fileName = p.client.desktopFileName();
  std::set<std::string> ids;
  for (const InstalledEntry& each : p.installed) ids.insert(each.id);
  ids.insert(fileName);
  if (auto current = workingDefault(p, p.list, type, ids)) {
    return {*current == fileName ? Holder::bundle : Holder::other, *current};
  }
  auto handler = std::find_if(p.installed.begin(), p.installed.end(), [&](const auto& other) {
    return other.id != fileName && !writtenByUs(other) && desktop::handlesType(other.text, type);
  });
  if (handler != p.installed.end()) return {Holder::other, handler->id};
  return {};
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

// Records the folders from the data folder down to the file at `relative`
// (below it) that the registration made: those the earlier entry records,
// and those not there yet.
void madeFor(Planning& p, const std::string& relative) {
  std::vector<std::string> earlier = desktop::madeFolders(p.earlierEntry);
  for (size_t slash = relative.find('/'); slash != std::string::npos;
       slash = relative.find('/', slash + 1)) {
    std::string folder = relative.substr(0, slash);
    bool recorded = std::find(earlier.begin(), earlier.end(), folder) != earlier.end();
    auto& made = p.entry.madeFolders;
    if ((recorded || !p.snapshot.exists(p.places.dataHome + "/" + folder)) &&
        std::find(made.begin(), made.end(), folder) == made.end()) {
      made.push_back(folder);
    }
  }
}

// The same for a file written at `path` in the data folder.
void madeForFile(Planning& p, const std::string& path) {
  if (path.starts_with(p.places.dataHome + "/")) {
    madeFor(p, path.substr(p.places.dataHome.size() + 1));
  }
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

// The action files in `folder` that carry our marker and name the bundle.
std::vector<std::string> actionFilesFor(const Planning& p, const std::string& folder) {
  std::vector<std::string> files;
  for (const std::string& path : p.snapshot.listing(folder)) {
    const auto* text = p.snapshot.file(path).text();
    if (!text || !*text) continue;
    if (desktop::entryValue(**text, common::extension_protocol::kActivationMarkerKey) == "true" &&
        desktop::entryValue(**text, desktop::kBundleKey) == p.client.bundlePath) {
      files.push_back(path);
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

// ---------------------------------------------------------------------------
// The planners, one per kind of file.

// The bundle's icon in the user's theme: written where the file there is
// ours (or there is none), recorded in the entry with the folders made for
// it; the theme's other files of the identifier that are ours go, and so do
// those of the entries that go. A file of the user's stays, in any size folder.
void planIcons(Planning& p) {
  if (p.removal) return;
  std::string id = p.client.identifier;
  std::optional<std::string> icon;
  if (p.client.iconSource) {
    auto bytes = p.consult(*p.client.iconSource, p.iconWarnings);
    if (bytes) {
      icon = themeIconPath(*p.client.iconSource, *bytes, p.places.icons(), id);
      if (!icon) {
        p.iconWarnings.push_back(*p.client.iconSource + " is no PNG image; the entry has no icon");
      }
    }
  }
  const std::optional<std::string>& bytes = p.bundleIcon;
  for (const std::string& old : iconFilesOf(p, id)) {
    if (icon && old == *icon) continue;
    if (installedByUs(p, old, p.earlierEntry)) p.change(old, std::nullopt);
  }
  if (icon) {
    p.entry.icon = id;
    if (p.snapshot.file(*icon).present() && !installedByUs(p, *icon, p.earlierEntry)) {
      p.iconWarnings.push_back(*icon + " is not an icon this registration installed; it " +
                               "is left as it is, and the entry shows it");
    } else {
      std::string relative = icon->substr(p.places.dataHome.size() + 1);
      p.change(*icon, *bytes);
      p.entry.installedIcons.push_back({relative, desktop::digestOf(*bytes)});
      madeFor(p, relative);
    }
  }
}

std::optional<std::string> checkDesktopEntry(const Planning& p) {
  if (p.removal) return std::nullopt;
  const FileState& present = p.snapshot.file(p.target());
  if (const std::string* failure = present.failure()) return *failure;
  if (const auto& text = *present.text()) {
    if (auto owner = ownerOtherThan(kEntryOwnership, *text, p.client.bundlePath, p.snapshot)) {
      return p.client.argument + ": " + p.target() + " belongs to " + *owner +
             "; it is left as it is";
    }
  }
  for (const InstalledEntry& other : p.installed) {
    if (!other.user && other.id == p.client.desktopFileName()) {
      return p.client.argument + ": the identifier " + p.client.identifier +
             " is that of an installed application (" + other.path + ")";
    }
  }
  return std::nullopt;
}

// The entries that go take their icons and the folders made for them along.
void planDesktopEntry(Planning& p) {
  for (const InstalledEntry& entry : p.ours) {
    p.change(p.places.applications() + "/" + entry.id, std::nullopt);
    std::string id = entry.id.substr(0, entry.id.size() - 8);
    for (const std::string& icon : iconFilesOf(p, id)) {
      if (installedByUs(p, icon, entry.text)) p.change(icon, std::nullopt);
    }
    for (const std::string& folder :
         foldersBelow(p.places.dataHome, desktop::madeFolders(entry.text))) {
      p.plan.foldersToRemove.push_back(folder);
    }
  }
  if (p.removal) return;
  // The folders made earlier that nothing written now needs go when empty.
  std::vector<std::string> unneeded;
  for (const std::string& folder : desktop::madeFolders(p.earlierEntry)) {
    if (std::find(p.entry.madeFolders.begin(), p.entry.madeFolders.end(), folder) ==
        p.entry.madeFolders.end()) {
      unneeded.push_back(folder);
    }
  }
  for (const std::string& folder : foldersBelow(p.places.dataHome, unneeded)) {
    p.plan.foldersToRemove.push_back(folder);
  }
  p.change(p.target(), desktop::entryText(p.entry));
}

std::optional<std::string> checkMimeapps(const Planning& p) {
  if (p.removal && p.ours.empty()) return std::nullopt;
  if (const std::string* failure = p.snapshot.file(p.places.userMimeappsList()).failure()) {
    return *failure;
  }
  return std::nullopt;
}

// An empty list is removed.
void planMimeapps(Planning& p) {
  if (p.removal && p.ours.empty()) return;
  if (p.list == p.listBefore.value_or("")) return;
  if (p.list.empty()) {
    p.change(p.places.userMimeappsList(), std::nullopt);
  } else {
    p.change(p.places.userMimeappsList(), p.list);
  }
}

std::string activationPath(const Planning& p, const std::string& identifier) {
  return p.places.activationFolder() + "/" + activationFileName(identifier);
}

std::optional<std::string> checkActivationFile(const Planning& p) {
  if (p.removal) return std::nullopt;
  if (const auto* unusable = std::get_if<UnusableExtension>(&p.client.extension)) {
    return unusable->why;
  }
  if (!p.extension) return std::nullopt;
  if (!p.client.extensionRuns) {
    return "the extension has no executable at " + p.extension->executable;
  }
  std::string target = activationPath(p, p.extension->identifier);
  const FileState& present = p.snapshot.file(target);
  if (const std::string* failure = present.failure()) return *failure;
  if (const auto& text = *present.text()) {
    if (auto owner = ownerOtherThan(kActivationOwnership, *text, p.client.bundlePath, p.snapshot)) {
      return target + " belongs to " + withoutLineBreaks(*owner) + "; it is left as it is";
    }
  }
  return std::nullopt;
}

void planActivationFile(Planning& p) {
  if (!p.removal && p.extension) {
    p.change(activationPath(p, p.extension->identifier),
             activationFileText(*p.extension, p.client.bundlePath));
    madeForFile(p, activationPath(p, p.extension->identifier));
  }
  for (const std::string& identifier : p.staleActivations) {
    p.change(activationPath(p, identifier), std::nullopt);
  }
}

// Thunar's list is changed when there is an action to add or one to take out;
// a user without a list of their own gets one only where Thunar is installed
// (a copy of the system's list would hide its later changes from them).
bool thunarChanges(const Planning& p) {
  if (p.removal) return !p.staleActivations.empty();
  return (p.extension || !p.staleActivations.empty()) &&
         (p.snapshot.file(p.places.thunarActions()).present() || p.snapshot.thunarInstalled);
}

struct ThunarEdit {
  std::optional<std::string> before;
  std::string seed;
  std::optional<std::string> after;  // none: not a list of Thunar actions
};

ThunarEdit thunarEdit(const Planning& p, std::vector<std::string>& warnings) {
  ThunarEdit edit;
  if (const auto* text = p.snapshot.file(p.places.thunarActions()).text()) edit.before = *text;
  if (p.removal && !edit.before) return edit;
  if (!p.removal) edit.seed = seedActions(p, warnings);
  edit.after = edit.before.value_or(edit.seed);
  for (const std::string& identifier : p.staleActivations) {
    if (edit.after) edit.after = thunar::withoutAction(*edit.after, thunarActionId(identifier));
  }
  if (!p.removal && p.extension && edit.after) {
    edit.after = thunar::withAction(*edit.after, thunarActionId(p.extension->identifier),
                                    thunarAction(*p.extension));
  }
  if (p.removal && edit.after) edit.seed = seedActions(p, warnings);
  return edit;
}

std::optional<std::string> checkThunarActions(const Planning& p) {
  if (!thunarChanges(p)) return std::nullopt;
  const FileState& state = p.snapshot.file(p.places.thunarActions());
  if (const std::string* failure = state.failure()) return *failure;
  if (p.removal) return std::nullopt;
  std::vector<std::string> warnings;  // the planner gives them
  if (!thunarEdit(p, warnings).after) {
    return p.places.thunarActions() + " is not a list of Thunar actions (no <actions> closed by " +
           "</actions>); it is left as it is";
  }
  return std::nullopt;
}

// A file left holding just what registration would have started it from goes.
void planThunarActions(Planning& p) {
  if (!thunarChanges(p)) return;
  ThunarEdit edit = thunarEdit(p, p.extensionWarnings);
  // A file that is not Thunar's list holds no action of ours to take out.
  if (!edit.after || *edit.after == edit.before.value_or(edit.seed)) return;
  if (*edit.after == kEmptyActions || *edit.after == edit.seed) {
    p.change(p.places.thunarActions(), std::nullopt);
  } else {
    p.change(p.places.thunarActions(), *edit.after);
  }
}

// The action files of the two file managers that read them from a folder.
template <ActionFormat format>
std::string actionFolder(const Planning& p) {
  return format == ActionFormat::dolphinServiceMenu ? p.places.dolphinMenus()
                                                    : p.places.fileManagerActions();
}

template <ActionFormat format>
std::optional<std::string> checkActionFile(const Planning& p) {
  if (p.removal || !p.extension) return std::nullopt;
  std::string path = actionFolder<format>(p) + "/fernwatch-" + p.extension->identifier + ".desktop";
  const FileState& state = p.snapshot.file(path);
  if (const std::string* failure = state.failure()) return *failure;
  const auto& text = *state.text();
  if (!text) return std::nullopt;
  if (auto owner = ownerOtherThan(kActionOwnership, *text, p.client.bundlePath, p.snapshot)) {
    return path + " belongs to " + withoutControlCharacters(*owner) + "; it is left as it is";
  }
  return std::nullopt;
}

// Written for the extension offered (the service menu executable: KDE
// refuses to run one of the user's that is not), and any other file of
// the folder marked for the bundle goes.
template <ActionFormat format>
void planActionFile(Planning& p) {
  if (p.removal && p.plan.nothingRegistered) return;
  std::string path;
  if (!p.removal && p.extension) {
    ActionSource source{p.extension->identifier, p.extension->executable,
                        p.extension->toolbarToolTip, p.client.bundlePath};
    path = actionFolder<format>(p) + "/" + actionFileName(source);
  }
  for (const std::string& stale : actionFilesFor(p, actionFolder<format>(p))) {
    if (stale != path) p.change(stale, std::nullopt, 0644, /*throughLinks=*/false);
  }
  if (!path.empty()) {
    ActionSource source{p.extension->identifier, p.extension->executable,
                        p.extension->toolbarToolTip, p.client.bundlePath};
    p.change(path, actionFileText(format, source),
             format == ActionFormat::dolphinServiceMenu ? 0755 : 0644, /*throughLinks=*/false);
    madeForFile(p, path);
  }
}

std::optional<std::string> noCheck(const Planning&) { return std::nullopt; }

}  // namespace

const std::vector<FileKind>& fileKinds() {
  static const std::vector<FileKind> kinds{
      {"icons", noCheck, planIcons},
      {"mimeapps.list", checkMimeapps, planMimeapps},
      {"activation file", checkActivationFile, planActivationFile},
      {"Dolphin service menu", checkActionFile<ActionFormat::dolphinServiceMenu>,
       planActionFile<ActionFormat::dolphinServiceMenu>},
      {"PCManFM-Qt action", checkActionFile<ActionFormat::fileManagerAction>,
       planActionFile<ActionFormat::fileManagerAction>},
      {"uca.xml", checkThunarActions, planThunarActions},
      // Last: the entry records what the planners before it installed and made.
      {"desktop entry", checkDesktopEntry, planDesktopEntry},
  };
  return kinds;
}

Plan plan(const Snapshot& snapshot, const Client& client, const Places& places, bool removal) {
  Planning p(snapshot, client, places, removal);
  resolve(p);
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
