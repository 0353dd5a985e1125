#include "registration/snapshot.h"

#include "registration/desktop_entry.h"
#include "registration/file_kind.h"

namespace registration {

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

Snapshot takeSnapshot(const Places& places, const Client& client, Mode mode, FileSource& source) {
  Snapshot snapshot;
  auto read = [&](const std::string& path) {
    if (snapshot.files.contains(path)) return;
    FileState state = source.read(path);
    if (state.present()) snapshot.existing.insert(path);
    snapshot.files.emplace(path, std::move(state));
  };
  // Two rounds: a kind's reads may follow from what the first found (the
  // icons of the bundle's earlier identifiers, by its entries).
  for (int round = 0; round < 2; ++round) {
    for (const FileKind& kind : fileKinds()) {
      Reads reads = kind.reads(places, client, mode, snapshot);
      for (const Reads::Scan& scan : reads.scans) {
        if (snapshot.listings.contains(scan.folder)) continue;
        auto& listing = snapshot.listings[scan.folder] =
            source.list(scan.folder, scan.extension, scan.recursive);
        if (scan.read) {
          for (const std::string& path : listing) read(path);
        }
      }
      for (const std::string& path : reads.files) read(path);
      for (const std::string& path : reads.lookUps) {
        if (source.there(path, false)) snapshot.existing.insert(path);
      }
      for (const std::string& path : reads.reachable) {
        if (source.there(path, true)) snapshot.reachable.insert(path);
      }
      for (const std::string& program : reads.programs) {
        if (source.installed(program)) snapshot.programs.insert(program);
      }
    }
  }
  for (const auto& [path, state] : snapshot.files) {
    const auto* text = state.text();
    if (!text || !*text) continue;
    for (const std::string& mark : marksOf(**text)) {
      if (source.isFolder(mark)) snapshot.bundlesThere.insert(mark);
    }
  }
  return snapshot;
}

std::optional<std::string> themeIconPath(const std::string& source, const std::string& bytes,
                                         const std::string& icons, const std::string& id) {
  if (source.ends_with(".svg")) return icons + "/scalable/apps/" + id + ".svg";
  auto size = desktop::pngSize(bytes);
  if (!size) return std::nullopt;
  return icons + "/" + desktop::hicolorSizeFolder(size->first, size->second) + "/apps/" + id +
         ".png";
}

}  // namespace registration
