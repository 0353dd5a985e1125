// The client's desktop entry: <data>/applications/<identifier>.desktop,
// recording the icons and folders the kinds before it installed and made.
#include <algorithm>

#include "common/text.h"
#include "registration/file_kind.h"

namespace registration {

namespace {

// Whether `entry`, in a folder after ours, is a registration's (for every
// user of the machine, or a package's): ours shadows it, as a user's own
// registration of a client registered for everyone should.
bool registeredForAll(const InstalledEntry& entry) {
  return !entry.user && desktop::entryValue(entry.text, desktop::kBundleKey).has_value();
}

// Every desktop file of the applications folders and ours; whose are ours
// and the user's entries whose names differ from ours only in case.
Reads reads(const Places& places, const Client& client, Mode mode, const Snapshot& sofar) {
  Reads reads;
  for (const std::string& folder : places.applicationFolders()) {
    reads.scans.push_back({folder, ".desktop", /*recursive=*/true});
  }
  std::string own = client.desktopFileName();
  if (mode == Mode::registration) {
    reads.files.push_back(places.applications() + "/" + own);
    reads.owners.push_back(reads.files.back());
  }
  std::string folder = places.applications();
  for (const std::string& path : sofar.listing(folder)) {
    std::string id = path.substr(folder.size() + 1);
    std::replace(id.begin(), id.end(), '/', '-');
    if (id != own && common::text::equalIgnoringASCIICase(id, own)) reads.owners.push_back(path);
  }
  return reads;
}

std::optional<common::Problem> check(const Resolution& r) {
  if (r.removal()) return std::nullopt;
  const FileState& present = r.snapshot.file(r.target());
  if (const std::string* failure = present.failure()) return common::Problem{*failure};
  if (const auto& text = *present.text()) {
    if (auto owner = ownerOtherThan(kEntryOwnership, *text, r.client.bundlePath, r.snapshot)) {
      return common::Problem{r.client.argument + ": " + r.target() + " belongs to " + *owner +
                             "; it is left as it is"};
    }
  }
  for (const InstalledEntry& other : r.installed) {
    if (!other.user && other.id == r.client.desktopFileName() && !registeredForAll(other)) {
      return common::Problem{r.client.argument + ": the identifier " + r.client.identifier +
                             " is that of an installed application (" + other.path + ")"};
    }
  }
  return std::nullopt;
}

// Whether the desktop entry `text` of ours was edited by someone else and
// still starts an application: an edit that left no Name, no Exec or no
// Type=Application is damage, which a registration repairs.
bool editedByOthers(const std::string& text) {
  return desktop::sealOf(text) == desktop::Seal::edited && desktop::entryValue(text, "Name") &&
         desktop::entryValue(text, "Exec") &&
         desktop::entryValue(text, "Type") == std::string("Application");
}

// The entry as the client and the kinds before it make it.
desktop::ClientEntry entryOf(const Resolution& r, const std::vector<Contribution>& before) {
  desktop::ClientEntry entry;
  entry.name = r.client.name;
  entry.executable = r.client.executable;
  entry.bundlePath = r.client.bundlePath;
  entry.categories = r.client.categories;
  entry.identifier = r.client.identifier;
  entry.schemes = r.schemes;
  for (const Contribution& other : before) {
    if (other.entryIcon) entry.icon = other.entryIcon;
    entry.installedIcons.insert(entry.installedIcons.end(), other.installedIcons.begin(),
                                other.installedIcons.end());
    for (auto [made, record] : {std::pair{&other.madeFolders, &entry.madeFolders},
                                {&other.madeConfigFolders, &entry.madeConfigFolders}}) {
      for (const std::string& folder : *made) {
        if (std::find(record->begin(), record->end(), folder) == record->end()) {
          record->push_back(folder);
        }
      }
    }
  }
  return entry;
}

// The entries that go take their icons and the folders made for them along.
Contribution plan(const Resolution& r, const std::vector<Contribution>& before) {
  Contribution made;
  for (const InstalledEntry& entry : r.ours) {
    made.change(r.places.applications() + "/" + entry.id, std::nullopt);
    std::string id = entry.id.substr(0, entry.id.size() - 8);
    for (const std::string& icon : iconFilesOf(r, id)) {
      if (installedByUs(r, icon, entry.text)) made.change(icon, std::nullopt);
    }
    for (const std::string& folder :
         foldersBelow(r.places.dataHome, desktop::madeFolders(entry.text))) {
      made.foldersToRemove.push_back(folder);
    }
    for (const std::string& folder :
         foldersBelow(r.places.configHome,
                      desktop::madeFolders(entry.text, desktop::kMadeConfigFoldersKey))) {
      made.foldersToRemove.push_back(folder);
    }
  }
  if (r.removal()) return made;
  desktop::ClientEntry entry = entryOf(r, before);
  // The folders made earlier that nothing written now needs go when empty.
  std::vector<std::string> unneeded;
  for (const std::string& folder : desktop::madeFolders(r.earlierEntry)) {
    if (std::find(entry.madeFolders.begin(), entry.madeFolders.end(), folder) ==
        entry.madeFolders.end()) {
      unneeded.push_back(folder);
    }
  }
  for (const std::string& folder : foldersBelow(r.places.dataHome, unneeded)) {
    made.foldersToRemove.push_back(folder);
  }
  for (const std::string& folder :
       desktop::madeFolders(r.earlierEntry, desktop::kMadeConfigFoldersKey)) {
    const auto& record = entry.madeConfigFolders;
    if (std::find(record.begin(), record.end(), folder) == record.end()) {
      auto below = foldersBelow(r.places.configHome, {folder});
      made.foldersToRemove.insert(made.foldersToRemove.end(), below.begin(), below.end());
    }
  }
  std::string text = desktop::sealed(desktop::entryText(entry));
  // Someone else's edit of our entry (a menu editor's) is theirs to keep,
  // unless it left no entry a desktop can start or the user forces it back.
  if (!r.force && !r.earlierEntry.empty() && r.earlierEntry != text &&
      editedByOthers(r.earlierEntry)) {
    made.keptEdited = r.target();
    made.warnings.push_back(r.client.argument + ": " + r.target() +
                            " was edited by someone else; it is kept as it is (--force " +
                            "writes it anew)");
    return made;
  }
  if (r.earlierEntry.empty()) {
    for (const InstalledEntry& other : r.installed) {
      if (other.id == r.client.desktopFileName() && registeredForAll(other)) {
        made.warnings.push_back(r.client.argument + ": " + other.path +
                                " registers it in a folder read after this one; this " +
                                "registration shadows it (-u takes only this one back)");
        break;
      }
    }
  }
  made.change(r.target(), text);
  return made;
}

std::vector<MarkedFolder> marked(const Places& places) {
  return {{places.applications(), ".desktop"}};
}

std::vector<WrittenFolder> written(const Places& places) {
  return {{places.applications(), {".desktop"}}};
}

}  // namespace

FileKind desktopEntryFile() {
  return {"desktop entry", Topic::entry, reads, check, plan, marked, written};
}

}  // namespace registration
