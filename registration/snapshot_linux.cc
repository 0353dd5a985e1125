// The snapshot read from the disk.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "common/file_system.h"
#include "common/key_file.h"
#include "common/xdg_folders.h"
#include "registration/desktop_entry.h"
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

// The client bundle a file names by its mark, whichever group it is in.
std::vector<std::string> marksOf(const std::string& text) {
  std::vector<std::string> marks;
  if (auto mark = desktop::entryValue(text, desktop::kBundleKey)) marks.push_back(*mark);
  if (auto raw = common::key_file::rawValue(text, "D-BUS Service", desktop::kBundleKey)) {
    marks.push_back(common::key_file::unescaped(*raw));
  }
  return marks;
}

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

Snapshot takeSnapshot(const Places& places, const Client& client, bool removal) {
  Snapshot snapshot;
  Reader reader(snapshot);
  for (const std::string& folder : places.applicationFolders()) {
    reader.scan(folder, ".desktop", /*recursive=*/true);
  }
  if (!removal) reader.read(places.applications() + "/" + client.desktopFileName());
  for (const std::string& list : places.mimeappsLists()) reader.read(list);

  // The icons of the identifier, and of every other identifier the bundle
  // was registered under.
  std::vector<std::string> ids;
  if (!removal) ids.push_back(client.identifier);
  for (const std::string& path : snapshot.listing(places.applications())) {
    const auto* text = snapshot.file(path).text();
    // Only the folder's own files: a subfolder's file has another id.
    if (path.rfind('/') != places.applications().size() || !text || !*text ||
        desktop::entryValue(**text, desktop::kBundleKey) != client.bundlePath) {
      continue;
    }
    std::string name = path.substr(path.rfind('/') + 1);
    ids.push_back(name.substr(0, name.size() - 8));
  }
  reader.scan(places.icons(), "", /*recursive=*/false, /*readThem=*/false);
  for (const std::string& folder : snapshot.listing(places.icons())) {
    for (const std::string& id : ids) {
      for (const char* extension : {".png", ".svg"})
        reader.read(folder + "/apps/" + id + extension);
    }
  }
  if (client.iconSource) {
    reader.read(*client.iconSource);
    const auto* bytes = snapshot.file(*client.iconSource).text();
    if (!removal && bytes && *bytes) {
      if (auto target =
              themeIconPath(*client.iconSource, **bytes, places.icons(), client.identifier)) {
        reader.read(*target);
        for (size_t slash = target->find('/', places.dataHome.size() + 1);
             slash != std::string::npos; slash = target->find('/', slash + 1)) {
          reader.lookUp(target->substr(0, slash));
        }
      }
    }
  }

  reader.scan(places.activationFolder(), ".service", /*recursive=*/false);
  if (const Extension* extension = client.usableExtension(); extension && !removal) {
    reader.read(places.activationFolder() + "/" + extension->identifier + ".service");
    reader.read(places.dolphinMenus() + "/fernwatch-" + extension->identifier + ".desktop");
    reader.read(places.fileManagerActions() + "/fernwatch-" + extension->identifier + ".desktop");
  }
  reader.scan(places.dolphinMenus(), ".desktop", /*recursive=*/false);
  reader.scan(places.fileManagerActions(), ".desktop", /*recursive=*/false);
  reader.read(places.thunarActions());
  for (const std::string& candidate : places.systemActionCandidates()) {
    if (common::file_system::fileExists(candidate)) {
      snapshot.systemActions = candidate;
      reader.read(candidate);
      break;
    }
  }

  snapshot.thunarInstalled = programInPath("thunar").has_value();
  // The folders the extension's files go into, and whether they are there.
  for (const char* relative : {"dbus-1/services", "kio/servicemenus", "file-manager/actions"}) {
    std::string folder = places.dataHome + "/" + relative;
    reader.lookUp(folder.substr(0, folder.rfind('/')));
    reader.lookUp(folder);
  }
  reader.lookUp(places.configHome + "/Thunar");  // uca.xml's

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
