// What every kind of file is planned from, worked out once in named steps:
// the installed entries and ours, the icon's bytes, the schemes and their
// defaults, the extension offered, the activations that go.
#include "registration/resolution.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "common/key_file.h"
#include "common/names.h"
#include "common/text.h"
#include "registration/extension_files.h"

namespace registration {

std::optional<std::string> Resolution::consult(const std::string& path,
                                               std::vector<std::string>& lines) const {
  const FileState& state = snapshot.file(path);
  if (const std::string* failure = state.failure()) {
    lines.push_back(*failure + "; passed over");
    return std::nullopt;
  }
  return *state.text();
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

std::vector<std::string> iconFilesOf(const Resolution& r, const std::string& id) {
  std::vector<std::string> files;
  for (const std::string& folder : r.snapshot.listing(r.places.icons())) {
    for (const char* extension : {".png", ".svg"}) {
      std::string file = folder + "/apps/" + id + extension;
      if (r.snapshot.file(file).present()) files.push_back(file);
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool installedByUs(const Resolution& r, const std::string& path, std::string_view entryText) {
  const FileState& state = r.snapshot.file(path);
  if (state.kind != FileState::Kind::regular) return false;
  const auto* bytes = state.text();
  if (!bytes || !*bytes) return false;
  auto recorded = desktop::installedIcons(entryText);
  if (!recorded) return r.bundleIcon && **bytes == *r.bundleIcon;
  std::string relative = path.substr(r.places.dataHome.size() + 1);
  return std::any_of(recorded->begin(), recorded->end(), [&](const desktop::InstalledIcon& icon) {
    return icon.path == relative && icon.digest == desktop::digestOf(**bytes);
  });
}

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

// The folders from `base` down to the file at `relative` (below it) that the
// registration made, as the earlier entry records them under `key`.
std::vector<std::string> madeBelow(const Resolution& r, const std::string& base,
                                   std::string_view key, const std::string& relative) {
  std::vector<std::string> earlier = desktop::madeFolders(r.earlierEntry, key);
  std::vector<std::string> made;
  for (size_t slash = relative.find('/'); slash != std::string::npos;
       slash = relative.find('/', slash + 1)) {
    std::string folder = relative.substr(0, slash);
    bool recorded = std::find(earlier.begin(), earlier.end(), folder) != earlier.end();
    if (recorded || !r.snapshot.exists(base + "/" + folder)) made.push_back(folder);
  }
  return made;
}

}  // namespace

std::vector<std::string> madeFor(const Resolution& r, const std::string& relative) {
  return madeBelow(r, r.places.dataHome, desktop::kMadeFoldersKey, relative);
}

std::vector<std::string> madeForFile(const Resolution& r, const std::string& path) {
  if (!path.starts_with(r.places.dataHome + "/")) return {};
  return madeFor(r, path.substr(r.places.dataHome.size() + 1));
}

std::vector<std::string> madeForConfigFile(const Resolution& r, const std::string& path) {
  if (!path.starts_with(r.places.configHome + "/")) return {};
  return madeBelow(r, r.places.configHome, desktop::kMadeConfigFoldersKey,
                   path.substr(r.places.configHome.size() + 1));
}

namespace {

// Every desktop file of the applications folders, the user's first; its id
// is its path below its folder with '/' written as '-'.
void findInstalled(Resolution& r) {
  std::vector<std::string> lines;
  std::vector<std::string> roots = r.places.applicationFolders();
  for (size_t i = 0; i < roots.size(); ++i) {
    for (const std::string& path : r.snapshot.listing(roots[i])) {
      std::string id = path.substr(roots[i].size() + 1);
      std::replace(id.begin(), id.end(), '/', '-');
      const FileState& state = r.snapshot.file(path);
      std::string_view text;
      std::optional<std::string_view> mark;
      if (const std::string* failure = state.failure()) {
        lines.push_back(*failure + "; passed over");
      } else if (const auto& read = *state.text()) {
        text = *read;
        if (state.entryMark) mark = *state.entryMark;
      }
      r.installed.push_back({id, path, text, mark, i == 0});
    }
  }
  for (std::string& line : lines) r.warnings.push_back({Topic::entries, std::move(line)});
}

// Whether `entry` was written by this registration (for any bundle).
bool writtenByUs(const InstalledEntry& entry) { return entry.user && entry.mark.has_value(); }

// The desktop files of the user's applications folder written for the bundle:
// marked for it, under a name registration writes, "<identifier>.desktop" for
// the bundle's identifier or, with its digest line intact, for one it was
// registered under before (a moved or renamed bundle's old entry). Any other
// file marked for it (a menu editor's copy under another name) is the user's:
// it stays, with one warning line. A registration keeps its own entry out.
void findOurs(Resolution& r) {
  for (const InstalledEntry& entry : r.installed) {
    if (!entry.user || entry.mark != r.client.bundlePath) {
      continue;
    }
    bool named = entry.path == r.places.applications() + "/" + entry.id && entry.id.size() > 8 &&
                 common::names::isValidBusName(entry.id.substr(0, entry.id.size() - 8));
    bool own = !r.client.identifier.empty() && entry.id == r.client.desktopFileName();
    if (named && (own || desktop::sealOf(entry.text) == desktop::Seal::intact)) {
      r.ours.push_back(entry);
    } else if (!(own && !r.removal())) {
      r.warnings.push_back({Topic::entries, entry.path + " names the bundle but is not an entry " +
                                                "registration wrote (another name, edited); it " +
                                                "is left as it is"});
    }
  }
  std::sort(r.ours.begin(), r.ours.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  if (r.removal()) return;
  std::string fileName = r.client.desktopFileName();
  std::erase_if(r.ours, [&](const InstalledEntry& entry) { return entry.id == fileName; });
  if (const auto* text = r.snapshot.file(r.target()).text(); text && *text) {
    r.earlierEntry = **text;
  }
}

// The bundle's icon as it is now; for a registration, only one that can be installed.
void findBundleIcon(Resolution& r) {
  if (!r.client.iconSource) return;
  const auto* bytes = r.snapshot.file(*r.client.iconSource).text();
  if (bytes && *bytes &&
      (r.removal() ||
       themeIconPath(*r.client.iconSource, **bytes, r.places.icons(), r.client.identifier))) {
    r.bundleIcon = **bytes;
  }
}

// The installed desktop file that some mimeapps.list names as the default of
// `type`, and that list; none when there is none. The user's list is taken as it is planned.
std::optional<std::pair<std::string, std::string>> workingDefault(
    Resolution& r, const std::string& type, const std::unordered_set<std::string_view>& installed) {
  for (const std::string& list : r.places.mimeappsLists()) {
    std::string text;
    if (list == r.places.userMimeappsList()) {
      text = r.list;
    } else {
      std::vector<std::string> lines;
      text = r.consult(list, lines).value_or("");
      for (std::string& line : lines) r.warnings.push_back({Topic::schemes, std::move(line)});
    }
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
Holder holderOf(Resolution& r, const std::string& type) {
  std::string fileName = r.client.desktopFileName();
  std::unordered_set<std::string_view> ids;
  for (const InstalledEntry& each : r.installed) ids.insert(each.id);
  ids.insert(fileName);
  if (auto current = workingDefault(r, type, ids)) {
    return {current->first == fileName ? Holder::bundle : Holder::other, current->first,
            current->second};
  }
  auto handler = std::find_if(r.installed.begin(), r.installed.end(), [&](const auto& other) {
    return other.id != fileName && !writtenByUs(other) && desktop::handlesType(other.text, type);
  });
  if (handler != r.installed.end()) return {Holder::other, handler->id, {}};
  return {};
}

// The user's mimeapps.list without the defaults of the entries that go and,
// for a registration, with the client's schemes that nobody holds; a scheme
// that another application keeps is not even listed in the entry: with no
// default anywhere, GIO takes the first handler in the order of the data
// folders, and the user's folder, where ours lies, comes first. The schemes
// another application keeps, with who keeps them.
std::vector<std::pair<std::string, std::string>> settleSchemes(Resolution& r) {
  if (const auto* text = r.snapshot.file(r.places.userMimeappsList()).text()) {
    r.listBefore = *text;
  }
  r.list = r.listBefore.value_or("");
  for (const InstalledEntry& entry : r.ours) r.list = desktop::withoutDefault(r.list, entry.id);
  if (r.removal()) return {};
  std::string fileName = r.client.desktopFileName();
  std::set<std::string> types;
  for (const std::string& scheme : r.client.schemes) {
    types.insert(desktop::schemeHandlerType(scheme));
  }
  r.list =
      desktop::withoutDefault(r.list, fileName, types, desktop::Removal::whereItIsTheOnlyDefault);
  std::vector<std::pair<std::string, std::string>> left;
  for (const std::string& scheme : r.client.schemes) {
    std::string type = desktop::schemeHandlerType(scheme);
    Holder holder = holderOf(r, type);
    if (holder.kind == Holder::other) {
      r.warnings.push_back({Topic::schemes, r.client.argument + ": the scheme " + scheme +
                                                " stays with " + holder.id +
                                                "; the bundle is not registered for it"});
      left.emplace_back(scheme, holder.id);
      r.schemesKept.push_back({scheme, holder.id, holder.list});
      continue;
    }
    r.schemes.push_back(scheme);
    if (holder.kind == Holder::nobody) r.list = desktop::withDefault(r.list, type, fileName);
  }
  return left;
}

// "Open in" would hand the folder to whichever application keeps the
// extension's scheme: the extension is not offered for this bundle at all
// then (what an earlier registration wrote for it goes).
void offerExtension(Resolution& r, std::vector<std::pair<std::string, std::string>> left) {
  if (r.removal()) return;
  r.extension = r.client.usableExtension();
  if (!r.extension || !r.extension->urlScheme) return;
  std::string scheme = common::text::loweredASCII(*r.extension->urlScheme);
  const auto& schemes = r.client.schemes;
  if (std::find(schemes.begin(), schemes.end(), scheme) == schemes.end()) {
    Holder holder = holderOf(r, desktop::schemeHandlerType(scheme));
    if (holder.kind == Holder::other) left.emplace_back(scheme, holder.id);
  }
  for (const auto& [kept, keeper] : left) {
    if (kept != scheme) continue;
    r.warnings.push_back(
        {Topic::schemes, r.client.argument + ": the extension's scheme " + scheme + " stays with " +
                             keeper + ", so \"" + r.extension->toolbarToolTip +
                             "\" would open folders in that application; the extension's " +
                             "activation file and file-manager actions are not written"});
    r.extension = nullptr;
    return;
  }
}

// The identifiers of the activation files marked as written for the bundle
// that go: all of them for a removal, those of an earlier identifier for a
// registration. Files that cannot be read are passed over, each with a warning.
void findStaleActivations(Resolution& r) {
  std::vector<std::string> lines;
  for (const std::string& path : r.snapshot.listing(r.places.activationFolder())) {
    auto text = r.consult(path, lines);
    if (!text || valueIn(*text, kActivationGroup, desktop::kBundleKey) != r.client.bundlePath) {
      continue;
    }
    auto name = common::key_file::rawValue(*text, kActivationGroup, "Name");
    if (name && common::names::isValidBusName(*name) &&
        path.substr(path.rfind('/') + 1) == activationFileName(*name)) {
      r.staleActivations.push_back(*name);
    }
  }
  for (std::string& line : lines) r.warnings.push_back({Topic::extension, std::move(line)});
  std::sort(r.staleActivations.begin(), r.staleActivations.end());
  if (r.extension) std::erase(r.staleActivations, r.extension->identifier);
}

}  // namespace

Resolution resolve(const Snapshot& snapshot, const Client& client, const Places& places, Mode mode,
                   bool force) {
  Resolution r{snapshot, client, places, mode, force};
  findInstalled(r);
  findOurs(r);
  findBundleIcon(r);
  offerExtension(r, settleSchemes(r));
  findStaleActivations(r);
  return r;
}

}  // namespace registration
