#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <variant>

#include "common/application_identity.h"
#include "registration/application_registration.h"
#include "common/bundle.h"
#include "registration/desktop_entry.h"
#include "common/file_manager.h"
#include "common/names.h"
#include "common/file_writing.h"
#include "common/scoped_fd.h"
#include "common/task.h"
#include "common/write_all.h"

namespace platform::registration {
namespace {

namespace fs = std::filesystem;

// Only an absolute value counts; the XDG rules ignore a relative one.
std::string folderFromEnvironment(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && value[0] == '/' ? value : fallback;
}

std::vector<std::string> listFromEnvironment(const char* name, const char* fallback,
                                             bool absoluteOnly = true) {
  const char* value = std::getenv(name);
  std::string text = value && *value ? value : fallback;
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = std::min(text.find(':', start), text.size());
    std::string item = text.substr(start, end - start);
    if (!item.empty() && (!absoluteOnly || item[0] == '/')) items.push_back(item);
    start = end + 1;
  }
  return items;
}

std::string errorText(int error) { return std::strerror(error); }

// A file's text; none when there is no file.
Result<std::optional<std::string>> readText(const std::string& path) {
  ScopedFD file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.isValid()) {
    if (errno != ENOENT) return SystemError{"open", errno};
    return std::optional<std::string>();
  }
  std::string text;
  char buffer[8192];
  while (true) {
    ssize_t n = read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SystemError{"read", errno};
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return std::optional<std::string>(std::move(text));
}

std::string readTextOrEmpty(const std::string& path) {
  auto text = readText(path);
  return text ? text.value().value_or("") : "";
}

mode_t modeOf(const std::string& path, mode_t fallback) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : fallback;
}

std::string canonicalPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// Desktop entries are UTF-8 text without control characters.
bool fitsDesktopEntry(const std::string& text) {
  if (!g_utf8_validate_len(text.data(), static_cast<gssize>(text.size()), nullptr)) return false;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

std::string withoutControlCharacters(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return text;
}

// The desktop-file ids installed in the applications folders: each file's
// path below its folder with '/' written as '-'.
std::set<std::string> installedIds(const Folders& folders) {
  std::set<std::string> ids;
  std::vector<std::string> roots{folders.dataHome};
  roots.insert(roots.end(), folders.dataDirs.begin(), folders.dataDirs.end());
  for (const std::string& root : roots) {
    fs::path applications = fs::path(root) / "applications";
    std::error_code ec;
    auto options = fs::directory_options::skip_permission_denied;
    for (fs::recursive_directory_iterator it(applications, options, ec), end; !ec && it != end;
         it.increment(ec)) {
      if (it->path().extension() != ".desktop") continue;
      std::string id = it->path().lexically_relative(applications).string();
      std::replace(id.begin(), id.end(), '/', '-');
      ids.insert(id);
    }
  }
  return ids;
}

// Every mimeapps.list in the order the XDG rules read them; the first is the user's.
std::vector<std::string> mimeappsLists(const Folders& folders) {
  std::vector<std::string> folderList{folders.configHome};
  folderList.insert(folderList.end(), folders.configDirs.begin(), folders.configDirs.end());
  folderList.push_back(folders.dataHome + "/applications");
  for (const std::string& dir : folders.dataDirs) folderList.push_back(dir + "/applications");
  std::vector<std::string> lists;
  for (const std::string& folder : folderList) {
    for (const std::string& desktop : folders.desktops) {
      lists.push_back(folder + "/" + desktop + "-mimeapps.list");
    }
    lists.push_back(folder + "/mimeapps.list");
  }
  return lists;
}

std::string userMimeappsList(const Folders& folders) {
  return folders.configHome + "/mimeapps.list";
}

// Whether some mimeapps.list names an installed desktop file as the default
// of `type`; the user's list is taken as `userList`, not as it is on disk.
bool hasWorkingDefault(const Folders& folders, const std::string& userList, const std::string& type,
                       const std::set<std::string>& installed) {
  for (const std::string& list : mimeappsLists(folders)) {
    std::string text = list == userMimeappsList(folders) ? userList : readTextOrEmpty(list);
    for (const std::string& id : desktop::defaultApplications(text, type)) {
      if (installed.contains(id)) return true;
    }
  }
  return false;
}

// The desktop files of the user's applications folder written for `bundlePath`.
std::vector<std::string> entriesFor(const std::string& applications,
                                    const std::string& bundlePath) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(applications, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".desktop") continue;
    std::string text = readTextOrEmpty(it->path().string());
    if (desktop::entryValue(text, desktop::kBundleKey) == bundlePath) {
      names.push_back(it->path().filename().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool holdsDesktopFiles(const std::string& applications) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(applications, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->path().extension() == ".desktop") return true;
  }
  return false;
}

// Writes the user's mimeapps.list when `text` differs from what it held
// (`before`, none when there was none); an empty list is removed.
std::optional<std::string> storeMimeappsList(const Folders& folders,
                                             const std::optional<std::string>& before,
                                             const std::string& text) {
  std::string path = userMimeappsList(folders);
  if (text == before.value_or("")) return std::nullopt;
  if (text.empty()) {
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
      return "cannot remove " + path + ": " + errorText(errno);
    }
    return std::nullopt;
  }
  if (auto made = file_writing::makeFolders(folders.configHome); !made) {
    return "cannot make " + folders.configHome + ": " + made.error().description();
  }
  if (auto written = file_writing::replaceAtomically(path, text, modeOf(path, 0644)); !written) {
    return "cannot write " + path + ": " + written.error().description();
  }
  return std::nullopt;
}

std::optional<std::string> findInPath(const std::string& program) {
  for (const std::string& dir : listFromEnvironment("PATH", "/usr/bin:/bin")) {
    std::string candidate = dir + "/" + program;
    if (file_manager::isExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

// The MIME cache of the folder follows its desktop files, when the tool is there.
void refreshDatabase(const std::string& applications) {
  if (auto tool = findInPath("update-desktop-database")) {
    task::runAndWait(*tool, {applications});
  }
}

std::optional<std::string> iconOf(const std::string& bundlePath, const PlistDict& info) {
  for (const std::string& candidate : desktop::iconCandidates(bundlePath, info)) {
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && fitsDesktopEntry(candidate)) {
      return candidate;
    }
  }
  return std::nullopt;
}

// What registering writes for the bundle, or the line saying why it cannot be.
struct Prepared {
  std::string identifier;
  desktop::ClientEntry entry;
};
std::variant<Prepared, std::string> prepare(const std::string& path) {
  FileURL url = FileURL::fromPath(path);
  bool isDirectory = false;
  if (!file_manager::fileExists(url.path(), isDirectory) || !isDirectory) {
    return url.path() + ": no such bundle";
  }
  std::string bundlePath = canonicalPath(url.path());
  std::string infoPath = bundlePath + "/Contents/Info.plist";
  auto info = readPropertyListFile(infoPath);
  if (!info || !info->asDict()) return url.path() + ": no readable Info.plist at " + infoPath;
  Bundle bundle(FileURL::fromPath(bundlePath), *info->asDict());
  auto identifier = bundle.bundleIdentifier();
  if (!identifier || identifier->empty()) {
    return url.path() + ": no bundle identifier (CFBundleIdentifier) in " + infoPath;
  }
  if (!names::isValidDesktopFileId(*identifier)) {
    return url.path() + ": the bundle identifier \"" + withoutControlCharacters(*identifier) +
           "\" cannot name a desktop file";
  }
  std::string executable = bundlePath + "/Contents/MacOS/" + bundle.mainExecutableName();
  if (!file_manager::isExecutableFile(executable)) {
    return url.path() + ": no executable at " + executable;
  }
  if (!fitsDesktopEntry(executable)) {
    return url.path() + ": a path that is not UTF-8 or holds control characters cannot stand " +
           "in a desktop entry";
  }
  Prepared prepared{*identifier, {}};
  desktop::ClientEntry& entry = prepared.entry;
  entry.name = withoutControlCharacters(applicationIdentity(url, bundle, "").name);
  entry.executable = executable;
  entry.schemes = desktop::urlSchemes(bundle.infoDictionary());
  entry.icon = iconOf(bundlePath, bundle.infoDictionary());
  entry.bundlePath = bundlePath;
  return prepared;
}

}  // namespace

Folders currentFolders() {
  std::string home = file_manager::homeDirectory();
  Folders folders;
  folders.dataHome = folderFromEnvironment("XDG_DATA_HOME", home + "/.local/share");
  folders.configHome = folderFromEnvironment("XDG_CONFIG_HOME", home + "/.config");
  folders.dataDirs = listFromEnvironment("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
  folders.configDirs = listFromEnvironment("XDG_CONFIG_DIRS", "/etc/xdg");
  for (std::string desktop : listFromEnvironment("XDG_CURRENT_DESKTOP", "", false)) {
    if (desktop.find('/') != std::string::npos) continue;
    for (char& c : desktop) c = static_cast<char>(g_ascii_tolower(c));
    folders.desktops.push_back(desktop);
  }
  return folders;
}

std::optional<std::string> registerBundle(const std::string& path) {
  auto prepared = prepare(path);
  if (auto* line = std::get_if<std::string>(&prepared)) return *line;
  const auto& [identifier, entry] = std::get<Prepared>(prepared);

  Folders folders = currentFolders();
  std::string applications = folders.dataHome + "/applications";
  std::string fileName = identifier + ".desktop";
  std::string target = applications + "/" + fileName;
  auto read = readText(target);
  if (!read) return "cannot read " + target + ": " + read.error().description();
  const std::optional<std::string>& present = read.value();
  if (present && !desktop::entryValue(*present, desktop::kBundleKey)) {
    return path + ": " + target + " belongs to another application";
  }
  std::string listPath = userMimeappsList(folders);
  auto readList = readText(listPath);
  if (!readList) return "cannot read " + listPath + ": " + readList.error().description();
  const std::optional<std::string>& listBefore = readList.value();

  if (auto made = file_writing::makeFolders(applications); !made) {
    return "cannot make " + applications + ": " + made.error().description();
  }
  if (auto written = file_writing::replaceAtomically(target, desktop::entryText(entry), 0644);
      !written) {
    return "cannot write " + target + ": " + written.error().description();
  }

  // The same bundle registered earlier under another identifier.
  std::string list = listBefore.value_or("");
  for (const std::string& stale : entriesFor(applications, entry.bundlePath)) {
    if (stale == fileName) continue;
    unlink((applications + "/" + stale).c_str());
    list = desktop::withoutDefault(list, stale);
  }
  std::set<std::string> types;
  for (const std::string& scheme : entry.schemes) types.insert(desktop::schemeHandlerType(scheme));
  list = desktop::withoutDefault(list, fileName, types);
  std::set<std::string> installed = installedIds(folders);
  for (const std::string& scheme : entry.schemes) {
    std::string type = desktop::schemeHandlerType(scheme);
    if (!hasWorkingDefault(folders, list, type, installed)) {
      list = desktop::withDefault(list, type, fileName);
    }
  }
  if (auto failure = storeMimeappsList(folders, listBefore, list)) return failure;
  refreshDatabase(applications);
  return std::nullopt;
}

std::optional<std::string> unregisterBundle(const std::string& path) {
  std::string bundlePath = canonicalPath(FileURL::fromPath(path).path());
  Folders folders = currentFolders();
  std::string applications = folders.dataHome + "/applications";
  std::vector<std::string> entries = entriesFor(applications, bundlePath);
  if (entries.empty()) return bundlePath + ": not registered in " + applications;

  std::string listPath = userMimeappsList(folders);
  auto readList = readText(listPath);
  if (!readList) return "cannot read " + listPath + ": " + readList.error().description();
  const std::optional<std::string>& listBefore = readList.value();
  std::string list = listBefore.value_or("");
  for (const std::string& name : entries) {
    std::string file = applications + "/" + name;
    if (unlink(file.c_str()) != 0 && errno != ENOENT) {
      return "cannot remove " + file + ": " + errorText(errno);
    }
    list = desktop::withoutDefault(list, name);
  }
  if (auto failure = storeMimeappsList(folders, listBefore, list)) return failure;

  // With no desktop file left, the folder's cache describes nothing: the
  // folder goes back to how it was before the first registration.
  if (holdsDesktopFiles(applications)) {
    refreshDatabase(applications);
  } else {
    unlink((applications + "/mimeinfo.cache").c_str());
    rmdir(applications.c_str());
  }
  return std::nullopt;
}

}  // namespace platform::registration
