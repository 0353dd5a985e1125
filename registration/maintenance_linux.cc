// --check, --prune and -u --purge on the disk: the bundles our files name,
// one bundle's check under the lock, the launchers running, the defaults file.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/absolute_path.h"
#include "common/file_system.h"
#include "common/names.h"
#include "common/owned.h"
#include "common/property_list.h"
#include "common/user_defaults.h"
#include "registration/file_kind.h"
#include "registration/maintenance.h"
#include "registration/snapshot.h"
#include "registration/user_files.h"

namespace registration {

namespace fs = std::filesystem;

std::map<std::string, std::vector<std::string>> registeredBundles(const Places& places) {
  std::map<std::string, std::vector<std::string>> bundles;
  for (const MarkedFolder& folder : markedFolders(places)) {
    std::vector<std::string> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder.path, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().extension() == folder.extension) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
      auto read = readUserFile(file);
      const std::optional<std::string>* text = read ? &*read : nullptr;
      if (!text || !*text) continue;
      auto marks = marksOf(**text);
      if (!marks.empty() && marks.front().starts_with('/')) bundles[marks.front()].push_back(file);
    }
  }
  return bundles;
}

namespace {

// A path field of /etc/fstab or /proc/self/mountinfo, its octal escapes undone.
std::string unescapedField(const std::string& field) {
  std::string text;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() &&
        field.substr(i + 1, 3).find_first_not_of("01234567") == std::string::npos) {
      text += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

// The path fields numbered `index` (from 0) of each line of the file at `path`.
std::vector<std::string> fieldsOf(const char* path, size_t index) {
  std::vector<std::string> found;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string word;
    for (size_t i = 0; i <= index && words >> word; ++i) {
      if (i == index) found.push_back(unescapedField(word));
    }
  }
  return found;
}

std::string parentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

bool isEmptyFolder(const std::string& path) {
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  return !ec && it == fs::directory_iterator();
}

bool below(const std::string& path, const std::string& folder) {
  return path == folder || path.starts_with(folder + "/");
}

}  // namespace

std::optional<std::string> whyNotReachable(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) return std::nullopt;  // there, and no bundle
  if (errno == EACCES)
    return "a folder above it cannot be searched: " + std::string(std::strerror(errno));
  if (errno != ENOENT) return std::string(std::strerror(errno));
  std::string nearest = parentOf(path);
  while (nearest != "/" && lstat(nearest.c_str(), &st) != 0) nearest = parentOf(nearest);
  for (const char* media : {"/media", "/run/media", "/mnt"}) {
    if (below(nearest, media) && isEmptyFolder(nearest)) {
      return nearest + " is empty: a drive not mounted now";
    }
  }
  std::vector<std::string> mounted = fieldsOf("/proc/self/mountinfo", 4);
  for (const std::string& point : fieldsOf("/etc/fstab", 1)) {
    if (point.empty() || point[0] != '/' || point == "/" || !below(path, point)) continue;
    if (std::find(mounted.begin(), mounted.end(), point) == mounted.end()) {
      return point + " is a mount point named in /etc/fstab with nothing mounted on it now";
    }
  }
  return std::nullopt;
}

namespace {

// One bundle's findings against the run's snapshot, grown by what its plan reads.
Checked checkedAgainst(const std::string& path, const Places& places,
                       const std::map<std::string, std::vector<std::string>>& registered,
                       Snapshot& snapshot, FileSource& source) {
  CheckInput input;
  input.places = &places;
  Client removal = clientToRemove(path);
  input.bundle = removal.bundlePath;
  input.bundleThere = common::file_system::isDirectory(removal.bundlePath);
  if (!input.bundleThere) input.unreachable = whyNotReachable(removal.bundlePath);
  if (auto it = registered.find(removal.bundlePath); it != registered.end()) {
    input.registeredBy = it->second;
  }
  auto resolved = clientToRegister(path);
  std::optional<Plan> made;
  if (resolved) {
    const Client* client = &*resolved;
    input.client = client;
    extendSnapshot(snapshot, places, *client, Mode::registration, source);
    made = plan(snapshot, *client, places, Mode::registration);
    input.snapshot = &snapshot;
    input.plan = &*made;
  } else {
    input.unusable = resolved.error().line;
  }
  return {path, findingsOf(input), {}};
}

struct CheckedAll {
  common::Problems problems;
  std::vector<Checked> each;
};

}  // namespace

std::vector<Checked> checkBundles(
    const std::vector<std::string>& paths, const Places& places,
    const std::map<std::string, std::vector<std::string>>& registered) {
  if (paths.empty()) return {};
  CheckedAll all = underFolderLock(places.lockFolder(), [&]() -> CheckedAll {
    auto source = diskSource();
    Snapshot snapshot;
    CheckedAll checked;
    for (const std::string& path : paths) {
      checked.each.push_back(checkedAgainst(path, places, registered, snapshot, *source));
    }
    return checked;
  });
  if (all.problems.ok()) return std::move(all.each);
  std::vector<Checked> failed;
  for (const std::string& path : paths) failed.push_back({path, {}, all.problems});
  return failed;
}

Checked checkBundle(const std::string& path, const Places& places,
                    const std::map<std::string, std::vector<std::string>>& registered) {
  return checkBundles({path}, places, registered).front();
}

namespace {

// The target of the link /proc/<pid>/<name>; empty when it cannot be read
// (another user's process cannot: its launcher is not this user's).
std::string procLink(const std::string& pid, const char* name) {
  char target[4096];
  std::string link = "/proc/" + pid + "/" + name;
  ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
  if (length <= 0) return {};
  return std::string(target, static_cast<size_t>(length));
}

// The path process `pid` was started by, as its own bundle lookup takes it:
// element 0, a relative one counted from the process's working directory.
std::string startPathOf(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/cmdline", std::ios::binary);
  std::string element0;
  if (!in || !std::getline(in, element0, '\0') || element0.empty()) return {};
  if (!element0.starts_with('/')) {
    std::string cwd = procLink(pid, "cwd");
    if (cwd.empty()) return {};
    element0 = cwd + "/" + element0;
  }
  return common::AbsolutePath::fromPath(element0).removingDotSegments().path();
}

}  // namespace

std::vector<pid_t> launchersOf(const std::string& bundlePath) {
  std::vector<pid_t> found;
  std::string prefix = bundlePath + "/Contents/MacOS/";
  common::Owned<DIR, closedir> proc(opendir("/proc"));
  if (!proc) return found;
  while (dirent* entry = readdir(proc.get())) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    std::string executable = procLink(entry->d_name, "exe");
    if (executable.empty()) continue;
    // An executable replaced or deleted since it started still runs from the bundle.
    if (executable.ends_with(" (deleted)")) executable.resize(executable.size() - 10);
    // A client's executable may be a link to the installed launcher: then
    // the bundle is where the path it was started by lies, not the file.
    if (executable.starts_with(prefix) || startPathOf(entry->d_name).starts_with(prefix)) {
      found.push_back(static_cast<pid_t>(pid));
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

namespace {

// Removes `path`; whether there was one to remove, or the line why it could not be.
common::Expected<bool> removed(const std::string& path) {
  if (unlink(path.c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  return common::Problem{"cannot remove " + path + ": " + std::strerror(errno)};
}

// The identifier in the Info.plist of the bundle at `path`; none without one.
std::optional<std::string> identifierInBundle(const std::string& path) {
  auto info = common::readPropertyListFile(path + "/Contents/Info.plist");
  if (!info || !info->asDict()) return std::nullopt;
  const auto* identifier = common::plistLookup(*info->asDict(), "CFBundleIdentifier");
  if (!identifier || !identifier->asString()) return std::nullopt;
  return *identifier->asString();
}

// Another bundle than the one at `bundlePath` that carries `identifier`: a
// registered one (by its Info.plist, or by the name of its entry), or one
// installed where the launcher looks for applications. None when there is none.
std::optional<std::string> otherBundleWith(
    const std::string& identifier, const std::string& bundlePath, const Places& places,
    const std::map<std::string, std::vector<std::string>>& registered) {
  for (const auto& [other, files] : registered) {
    if (other == bundlePath) continue;
    if (identifierInBundle(other) == identifier) return other;
    for (const std::string& file : files) {
      if (file == places.applications() + "/" + identifier + ".desktop") return other;
    }
  }
  for (const std::string& folder :
       {common::file_system::homeDirectory() + "/Applications", std::string("/Applications")}) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code resolving;
      std::string other = fs::canonical(it->path(), resolving).string();
      if (resolving || other == bundlePath || it->path().extension() != ".app") continue;
      if (identifierInBundle(other) == identifier) return other;
    }
  }
  return std::nullopt;
}

}  // namespace

Purged purgeDefaults(const std::vector<std::string>& identifiers, const std::string& bundlePath,
                     const Places& places,
                     const std::map<std::string, std::vector<std::string>>& registered) {
  Purged purged;
  std::vector<pid_t> running = launchersOf(bundlePath);
  auto removeOne = [&](const std::string& path) {
    auto outcome = removed(path);
    if (!outcome) {
      purged.failures.push_back(outcome.error().line);
    } else if (*outcome) {
      purged.lines.push_back("removed " + path);
    }
  };
  for (const std::string& identifier : identifiers) {
    // The launcher's own rule for the file's name, in these places.
    std::string named = common::UserDefaults(identifier).path();
    if (named.empty()) continue;  // no single file name: nothing was ever saved
    std::string defaults = places.configHome + named.substr(named.rfind('/'));
    if (auto other = otherBundleWith(identifier, bundlePath, places, registered)) {
      purged.lines.push_back("kept " + defaults + ": the bundle at " + *other +
                             " carries the identifier " + identifier + " too");
      continue;
    }
    removeOne(defaults);
    std::string lock = defaults + ".lock";
    if (!running.empty() && common::file_system::fileExists(lock)) {
      // A launcher that saves takes its turn through this file: removed now,
      // the next save would lock a new file while another holds the old one.
      purged.lines.push_back("kept " + lock + ": a launcher of the bundle is running (process " +
                             std::to_string(running.front()) + ")");
    } else {
      removeOne(lock);
    }
    for (const std::string& root : {places.dataHome, places.configHome, places.cacheHome}) {
      std::string folder = root + "/" + identifier;
      if (common::file_system::isDirectory(folder)) {
        purged.lines.push_back("left in place: " + folder + " (the application's own data)");
      }
    }
  }
  return purged;
}

std::vector<std::string> identifiersOf(const std::string& path,
                                       const std::vector<std::string>& files,
                                       const Places& places) {
  std::vector<std::string> identifiers;
  if (auto resolved = clientToRegister(path)) {
    identifiers.push_back(resolved->identifier);
  }
  for (const std::string& file : files) {
    std::string folder = places.applications() + "/";
    if (!file.starts_with(folder) || !file.ends_with(".desktop")) continue;
    std::string id = file.substr(folder.size(), file.size() - folder.size() - 8);
    if (std::find(identifiers.begin(), identifiers.end(), id) == identifiers.end()) {
      identifiers.push_back(id);
    }
  }
  return identifiers;
}

}  // namespace registration
