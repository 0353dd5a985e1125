// The snapshot read from the disk: the union of every kind's reads.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "common/file_system.h"
#include "common/xdg_folders.h"
#include "registration/file_kind.h"
#include "registration/snapshot.h"

namespace registration {

namespace fs = std::filesystem;

namespace {

class Reader {
 public:
  explicit Reader(Snapshot& snapshot) : snapshot_(snapshot) {}

  void read(const std::string& path) {
    if (snapshot_.files.contains(path)) return;
    FileState state;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
      state.kind = S_ISLNK(st.st_mode)   ? FileState::Kind::link
                   : S_ISREG(st.st_mode) ? FileState::Kind::regular
                                         : FileState::Kind::other;
      snapshot_.existing.insert(path);
    }
    state.read = readUserFile(path);
    snapshot_.files.emplace(path, std::move(state));
  }

  void lookUp(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) snapshot_.existing.insert(path);
  }

  // The files of `folder` ending in `extension` (every entry for ""), read
  // unless `read` is false; below its subfolders too when `recursive`.
  void scan(const std::string& folder, const std::string& extension, bool recursive,
            bool readThem = true) {
    if (snapshot_.listings.contains(folder)) return;
    std::vector<std::string>& listing = snapshot_.listings[folder];
    std::error_code ec;
    auto take = [&](const fs::path& path) {
      if (!extension.empty() && path.extension() != extension) return;
      listing.push_back(path.string());
      if (readThem) read(path.string());
    };
    if (recursive) {
      auto options = fs::directory_options::skip_permission_denied;
      for (fs::recursive_directory_iterator it(folder, options, ec), end; !ec && it != end;
           it.increment(ec)) {
        take(it->path());
      }
    } else {
      for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        take(it->path());
      }
    }
  }

 private:
  Snapshot& snapshot_;
};

}  // namespace

std::optional<std::string> programInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  for (const std::string& dir :
       common::xdg::listEntries(path && *path ? path : "/usr/bin:/bin", true)) {
    std::string candidate = dir + "/" + name;
    if (common::file_system::isExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

Snapshot takeSnapshot(const Places& places, const Client& client, Mode mode) {
  Snapshot snapshot;
  Reader reader(snapshot);
  // Two rounds: a kind's reads may follow from what the first found (the
  // icons of the bundle's earlier identifiers, by its entries).
  for (int round = 0; round < 2; ++round) {
    for (const FileKind& kind : fileKinds()) {
      Reads reads = kind.reads(places, client, mode, snapshot);
      for (const Reads::Scan& scan : reads.scans) {
        reader.scan(scan.folder, scan.extension, scan.recursive, scan.read);
      }
      for (const std::string& path : reads.files) reader.read(path);
      for (const std::string& path : reads.lookUps) reader.lookUp(path);
      for (const std::string& path : reads.reachable) {
        if (common::file_system::fileExists(path)) snapshot.reachable.insert(path);
      }
      for (const std::string& program : reads.programs) {
        if (programInPath(program)) snapshot.programs.insert(program);
      }
    }
  }
  for (const auto& [path, state] : snapshot.files) {
    const auto* text = state.text();
    if (!text || !*text) continue;
    for (const std::string& mark : marksOf(**text)) {
      if (common::file_system::isDirectory(mark)) snapshot.bundlesThere.insert(mark);
    }
  }
  return snapshot;
}

}  // namespace registration
