/*
 * Gathers what planning needs from the file system into a Snapshot, with FileSource as the only
 * way to the disk. Each file kind names the folders, files and programs it needs, and
 * extendSnapshot stores the answers beside a record of what was asked, so negative answers are
 * remembered too. After files change, refreshSnapshot repeats the reads, lookups and scans that
 * the changed paths affect.
 */
#include "registration/snapshot.h"

#include <set>

#include "registration/desktop_entry.h"
#include "registration/file_kind.h"

namespace registration {

// Text and mark change together here, so entryMark always belongs to the text held; a failed read
// or an absent file clears it.
void FileState::setText(TextOrFailure text) {
  read = std::move(text);
  const auto* now = this->text();
  entryMark = now && *now ? desktop::entryValue(**now, desktop::kBundleKey) : std::nullopt;
}

// A path that was never read gets one shared default state, and asking adds nothing to the
// snapshot.
const FileState& Snapshot::file(const std::string& path) const {
  static const FileState kMissing;
  auto found = files.find(path);
  return found == files.end() ? kMissing : found->second;
}

const std::vector<std::string>& Snapshot::listing(const std::string& folder) const {
  static const std::vector<std::string> kNone;
  auto found = listings.find(folder);
  return found == listings.end() ? kNone : found->second;
}

namespace {

// Reads `path` into the snapshot (again when `again`), with the bundles its marks name.
void readInto(Snapshot& snapshot, const std::string& path, FileSource& source, bool again) {
  if (!again && snapshot.files.contains(path)) return;
  FileState state = source.read(path);
  // The source fills only the text; passing it through setText derives the mark as well.
  state.setText(std::move(state.read));
  if (state.present()) {
    snapshot.existing.insert(path);
  } else {
    snapshot.existing.erase(path);
  }
  // The old mark is known only from the state about to be replaced, so it is dropped first.
  // Erasing before inserting also keeps the path listed when the mark has not changed.
  if (auto was = snapshot.files.find(path); was != snapshot.files.end() && was->second.entryMark) {
    snapshot.markedFiles[*was->second.entryMark].erase(path);
  }
  if (state.entryMark) snapshot.markedFiles[*state.entryMark].insert(path);
  snapshot.files.insert_or_assign(path, std::move(state));
}

// Whether the bundles the marks of the file at `path` name are folders.
void lookUpOwners(Snapshot& snapshot, const std::string& path, FileSource& source) {
  // Works from the text already in the snapshot, so the file must have been read before its owners
  // are looked up.
  const auto* text = snapshot.file(path).text();
  if (!text || !*text) return;
  for (const std::string& mark : marksOf(**text)) {
    if (!snapshot.marksAsked.insert(mark).second) continue;
    if (source.isFolder(mark)) snapshot.bundlesThere.insert(mark);
  }
}

// The folder's scan must be recorded first, as at() throws without it. Files already read keep
// their state; only newly listed ones are read.
void listInto(Snapshot& snapshot, const std::string& folder, FileSource& source) {
  const Snapshot::Scanned& scan = snapshot.scans.at(folder);
  auto& listing = snapshot.listings[folder] = source.list(folder, scan.extension, scan.recursive);
  if (scan.read) {
    for (const std::string& path : listing) readInto(snapshot, path, source, false);
  }
}

// "/a/b" gives "/a"; "/a" and a bare "a" both give "/", so walking upwards always ends.
std::string parentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

}  // namespace

void extendSnapshot(Snapshot& snapshot, const Places& places, const Client& client, Mode mode,
                    FileSource& source) {
  // Two rounds: a kind's reads may follow from what the first found (the
  // icons of the bundle's earlier identifiers, by its entries).
  for (int round = 0; round < 2; ++round) {
    for (const FileKind& kind : fileKinds()) {
      Reads reads = kind.reads(places, client, mode, snapshot);
      for (const Reads::Scan& scan : reads.scans) {
        // One scan per folder: the first one's extension and depth hold, and a later, different
        // request for the same folder is ignored.
        if (snapshot.listings.contains(scan.folder)) continue;
        snapshot.scans[scan.folder] = {scan.extension, scan.recursive, scan.read};
        listInto(snapshot, scan.folder, source);
      }
      for (const std::string& path : reads.files) readInto(snapshot, path, source, false);
      for (const std::string& path : reads.owners) lookUpOwners(snapshot, path, source);
      for (const std::string& path : reads.lookUps) {
        if (!snapshot.lookedUp.insert(path).second) continue;
        if (source.there(path, false)) snapshot.existing.insert(path);
      }
      for (const std::string& path : reads.reachable) {
        if (!snapshot.reachAsked.insert(path).second) continue;
        if (source.there(path, true)) snapshot.reachable.insert(path);
      }
      for (const std::string& program : reads.programs) {
        if (!snapshot.programsAsked.insert(program).second) continue;
        if (source.installed(program)) snapshot.programs.insert(program);
      }
    }
  }
}

Snapshot takeSnapshot(const Places& places, const Client& client, Mode mode, FileSource& source) {
  Snapshot snapshot;
  extendSnapshot(snapshot, places, client, mode, source);
  return snapshot;
}

void refreshSnapshot(Snapshot& snapshot, const std::vector<std::string>& paths,
                     FileSource& source) {
  std::set<std::string> folders;
  for (const std::string& path : paths) {
    if (snapshot.files.contains(path)) readInto(snapshot, path, source, true);
    // A written or removed file can also make or remove folders above it, so each ancestor up to
    // "/" is checked again if it was looked up or scanned.
    for (std::string at = path;; at = parentOf(at)) {
      if (snapshot.lookedUp.contains(at) && !snapshot.files.contains(at)) {
        if (source.there(at, false)) {
          snapshot.existing.insert(at);
        } else {
          snapshot.existing.erase(at);
        }
      }
      if (snapshot.scans.contains(at)) folders.insert(at);
      if (at == "/") break;
    }
  }
  // Listed last and once per folder, however many changed paths lie below it.
  for (const std::string& folder : folders) listInto(snapshot, folder, source);
}

// An SVG is recognised by its name alone, a PNG by the size in its bytes; without a readable size
// there is no path, and the icon cannot be installed.
std::optional<std::string> themeIconPath(const std::string& source, const std::string& bytes,
                                         const std::string& icons, const std::string& id) {
  if (source.ends_with(".svg")) return icons + "/scalable/apps/" + id + ".svg";
  auto size = desktop::pngSize(bytes);
  if (!size) return std::nullopt;
  return icons + "/" + desktop::hicolorSizeFolder(size->first, size->second) + "/apps/" + id +
         ".png";
}

}  // namespace registration
