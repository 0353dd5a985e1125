// The snapshot's files read from the disk.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <unordered_map>

#include "common/file_system.h"
#include "common/xdg_folders.h"
#include "registration/snapshot.h"

namespace registration {

namespace fs = std::filesystem;

namespace {

// Listing and reading share state: list() notes the type the folder gave for each path, and read()
// uses that note up. One object therefore has to serve both calls for the saving to work; a path
// that was never listed is simply looked up on its own.
class Disk : public FileSource {
 public:
  FileState read(const std::string& path) override {
    FileState state;
    struct stat st;
    // A noted kind serves one read only. It is erased here, so reading the same path again, as
    // after a run has changed it, asks the disk afresh.
    if (auto listed = listedKinds_.find(path); listed != listedKinds_.end()) {
      state.kind = listed->second;
      listedKinds_.erase(listed);
    } else if (lstat(path.c_str(), &st) == 0) {
      state.kind = S_ISLNK(st.st_mode)   ? FileState::Kind::link
                   : S_ISREG(st.st_mode) ? FileState::Kind::regular
                                         : FileState::Kind::other;
    }
    // Runs whatever the kind, even missing; a failure is kept in the state as its line, not
    // thrown.
    state.read = readUserFile(path);
    return state;
  }

  std::vector<std::string> list(const std::string& folder, const std::string& extension,
                                bool recursive) override {
    std::vector<std::string> listing;
    std::error_code ec;
    auto take = [&](const fs::directory_entry& entry) {
      const fs::path& path = entry.path();
      // Only the last dot counts: "a.b.desktop" has the extension ".desktop", while a file named
      // just ".desktop" has none and is passed over.
      if (!extension.empty() && path.extension() != extension) return;
      listing.push_back(path.string());
      // The entry's type as the folder gave it, links not followed: the
      // read that follows needs no lstat of its own.
      std::error_code typeError;
      // The link test must come first, since is_regular_file follows links and would report a link
      // to a file as regular.
      FileState::Kind kind = entry.is_symlink(typeError)        ? FileState::Kind::link
                             : entry.is_regular_file(typeError) ? FileState::Kind::regular
                                                                : FileState::Kind::other;
      // With no kind noted, read() falls back to lstat.
      if (!typeError) listedKinds_[listing.back()] = kind;
    };
    if (recursive) {
      auto options = fs::directory_options::skip_permission_denied;
      // Stepping with increment(ec) keeps errors from throwing: a folder that cannot be opened
      // gives an empty listing, and an error midway ends the walk with the paths found so far.
      for (fs::recursive_directory_iterator it(folder, options, ec), end; !ec && it != end;
           it.increment(ec)) {
        take(*it);
      }
    } else {
      for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        take(*it);
      }
    }
    return listing;
  }

  bool there(const std::string& path, bool followed) override {
    struct stat st;
    // A link whose target is gone is there by lstat but not by stat.
    return (followed ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) == 0;
  }

  bool installed(const std::string& name) override { return programInPath(name).has_value(); }

  bool isFolder(const std::string& path) override { return common::file_system::isDirectory(path); }

 private:
  /// The kind of each path a listing gave, until it is read.
  std::unordered_map<std::string, FileState::Kind> listedKinds_;
};

}  // namespace

std::optional<std::string> programInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  // An unset and an empty PATH both fall back to the two standard folders; the first folder with
  // an executable of that name wins.
  for (const std::string& dir :
       common::xdg::listEntries(path && *path ? path : "/usr/bin:/bin", true)) {
    std::string candidate = dir + "/" + name;
    if (common::file_system::isExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

Snapshot takeSnapshot(const Places& places, const Client& client, Mode mode) {
  Disk disk;
  return takeSnapshot(places, client, mode, disk);
}

std::unique_ptr<FileSource> diskSource() { return std::make_unique<Disk>(); }

}  // namespace registration
