#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <variant>

#include "common/application_identity.h"
#include "common/bundle.h"
#include "common/file_system.h"
#include "common/folder_lock.h"
#include "common/names.h"
#include "common/task.h"
#include "common/xdg_folders.h"
#include "registration/application_registration.h"
#include "registration/desktop_entry.h"
#include "registration/register_extension.h"
#include "registration/user_files.h"

namespace registration {

using common::AbsolutePath;
using common::applicationIdentity;
using common::Bundle;
using common::PlistDict;
using common::Problems;
using common::readPropertyListFile;

namespace {

namespace fs = std::filesystem;

// Only an absolute value counts; the XDG rules ignore a relative one.
// The entries of the colon-separated list in the variable `name`, or in
// `fallback` when it is unset or empty.
std::vector<std::string> listFromEnvironment(const char* name, const char* fallback,
                                             bool absoluteOnly = true) {
  const char* value = std::getenv(name);
  return common::xdg::listEntries(value && *value ? value : fallback, absoluteOnly);
}

std::string withoutControlCharacters(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return text;
}

// A file that is only consulted: its text, or none; a failure becomes a warning.
std::optional<std::string> consult(const std::string& path, std::vector<std::string>& warnings) {
  auto read = readUserFile(path);
  if (auto* failure = std::get_if<std::string>(&read)) {
    warnings.push_back(*failure + "; passed over");
    return std::nullopt;
  }
  return std::get<std::optional<std::string>>(read);
}

// One installed desktop file: its id, where it lies and what it says.
struct InstalledEntry {
  std::string id;
  std::string path;
  std::string text;
  bool user = false;  // in the user's applications folder
};

// Every desktop file of the applications folders, the user's first; its id
// is its path below its folder with '/' written as '-'.
std::vector<InstalledEntry> installedEntries(const Folders& folders,
                                             std::vector<std::string>& warnings) {
  std::vector<InstalledEntry> entries;
  std::vector<std::string> roots{folders.dataHome};
  roots.insert(roots.end(), folders.dataDirs.begin(), folders.dataDirs.end());
  for (size_t i = 0; i < roots.size(); ++i) {
    fs::path applications = fs::path(roots[i]) / "applications";
    std::error_code ec;
    auto options = fs::directory_options::skip_permission_denied;
    for (fs::recursive_directory_iterator it(applications, options, ec), end; !ec && it != end;
         it.increment(ec)) {
      if (it->path().extension() != ".desktop") continue;
      std::string id = it->path().lexically_relative(applications).string();
      std::replace(id.begin(), id.end(), '/', '-');
      auto text = consult(it->path().string(), warnings);
      entries.push_back({id, it->path().string(), text.value_or(""), i == 0});
    }
  }
  return entries;
}

// Whether `entry` was written by this registration (for any bundle).
bool writtenByUs(const InstalledEntry& entry) {
  return entry.user && desktop::entryValue(entry.text, desktop::kBundleKey).has_value();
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

// The installed desktop file that some mimeapps.list names as the default of
// `type`, none when there is none; the user's list is taken as `userList`.
std::optional<std::string> workingDefault(const Folders& folders, const std::string& userList,
                                          const std::string& type,
                                          const std::set<std::string>& installed,
                                          std::vector<std::string>& warnings) {
  for (const std::string& list : mimeappsLists(folders)) {
    std::string text =
        list == userMimeappsList(folders) ? userList : consult(list, warnings).value_or("");
    for (const std::string& id : desktop::defaultApplications(text, type)) {
      if (installed.contains(id)) return id;
    }
  }
  return std::nullopt;
}

// The desktop files of the user's applications folder written for `bundlePath`.
std::vector<InstalledEntry> entriesFor(const std::vector<InstalledEntry>& entries,
                                       const std::string& applications,
                                       const std::string& bundlePath) {
  std::vector<InstalledEntry> found;
  for (const InstalledEntry& entry : entries) {
    if (entry.user && entry.path == applications + "/" + entry.id &&
        desktop::entryValue(entry.text, desktop::kBundleKey) == bundlePath) {
      found.push_back(entry);
    }
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return found;
}

bool holdsDesktopFiles(const std::string& applications) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(applications, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->path().extension() == ".desktop") return true;
  }
  return false;
}

// The change of the user's mimeapps.list from `before` (none when there was
// none) to `text`; an empty list is removed.
std::optional<FileChange> mimeappsChange(const Folders& folders,
                                         const std::optional<std::string>& before,
                                         const std::string& text) {
  if (text == before.value_or("")) return std::nullopt;
  if (text.empty()) return FileChange{userMimeappsList(folders), std::nullopt};
  return FileChange{userMimeappsList(folders), text};
}

std::optional<std::string> findInPath(const std::string& program) {
  for (const std::string& dir : listFromEnvironment("PATH", "/usr/bin:/bin")) {
    std::string candidate = dir + "/" + program;
    if (common::file_system::isExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

// Whether every desktop file below `applications` is a regular file: the
// tool would wait for ever on a FIFO, or read a device without end.
bool onlyRegularDesktopFiles(const std::string& applications) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(applications, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->path().extension() != ".desktop") continue;
    struct stat st;
    if (stat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  }
  return true;
}

// The MIME cache of the folder follows its desktop files, when the tool is
// there and the folder holds nothing it would hang on (that file has had its
// warning already).
void refreshDatabase(const std::string& applications) {
  if (!onlyRegularDesktopFiles(applications)) return;
  if (auto tool = findInPath("update-desktop-database")) {
    common::task::runAndWait(*tool, {applications});
  }
}

std::optional<std::string> iconOf(const std::string& bundlePath, const PlistDict& info) {
  for (const std::string& candidate : desktop::iconCandidates(bundlePath, info)) {
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        common::names::fitsTextFile(candidate)) {
      return candidate;
    }
  }
  return std::nullopt;
}

// The icon files of `id` in the hicolor theme folder `icons`, in any size.
std::vector<std::string> iconFilesOf(const std::string& icons, const std::string& id) {
  std::vector<std::string> files;
  std::error_code ec;
  for (fs::directory_iterator it(icons, ec), end; !ec && it != end; it.increment(ec)) {
    for (const char* extension : {".png", ".svg"}) {
      std::string file = it->path().string() + "/apps/" + id + extension;
      struct stat st;
      if (lstat(file.c_str(), &st) == 0) files.push_back(file);
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Where the bundle's icon `source` goes in the theme and its bytes: an SVG
// under scalable/apps, a PNG under the size folder of its size; none (with a
// warning) when it cannot be read or is no PNG.
std::optional<std::pair<std::string, std::string>> themeIcon(const std::string& source,
                                                             const std::string& icons,
                                                             const std::string& id,
                                                             std::vector<std::string>& warnings) {
  auto bytes = consult(source, warnings);
  if (!bytes) return std::nullopt;
  if (source.ends_with(".svg"))
    return std::make_pair(icons + "/scalable/apps/" + id + ".svg", *bytes);
  auto size = desktop::pngSize(*bytes);
  if (!size) {
    warnings.push_back(source + " is no PNG image; the entry has no icon");
    return std::nullopt;
  }
  return std::make_pair(
      icons + "/" + desktop::hicolorSizeFolder(size->first, size->second) + "/apps/" + id + ".png",
      *bytes);
}

// Whether the icon file at `path` is one the registration installed: a
// regular file (a link is the user's) whose bytes match what the desktop
// entry `entryText` records for it; for an entry written before icons were
// recorded, whose bytes are those of the bundle's icon now (`bundleIcon`).
bool installedByUs(const std::string& path, const std::string& dataHome,
                   const std::string& entryText, const std::optional<std::string>& bundleIcon) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  auto read = readUserFile(path);
  const auto* bytes = std::get_if<std::optional<std::string>>(&read);
  if (!bytes || !*bytes) return false;
  auto recorded = desktop::installedIcons(entryText);
  if (!recorded) return bundleIcon && **bytes == *bundleIcon;
  std::string relative = path.substr(dataHome.size() + 1);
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

// The bytes of the bundle's icon as it is now; none without one.
std::optional<std::string> currentIconBytes(const std::string& bundlePath) {
  auto info = readPropertyListFile(bundlePath + "/Contents/Info.plist");
  if (!info || !info->asDict()) return std::nullopt;
  auto source = iconOf(bundlePath, *info->asDict());
  if (!source) return std::nullopt;
  auto read = readUserFile(*source);
  auto* bytes = std::get_if<std::optional<std::string>>(&read);
  return bytes ? *bytes : std::nullopt;
}

// Takes the user's desktop file `entry` out in `plan`: the file goes, and
// the icons it installed and the folders it made; `list` names it as no default.
void removeEntry(const Folders& folders, const InstalledEntry& entry,
                 const std::optional<std::string>& bundleIcon, Plan& plan, std::string& list) {
  plan.changes.push_back({folders.dataHome + "/applications/" + entry.id, std::nullopt});
  std::string id = entry.id.substr(0, entry.id.size() - 8);
  for (const std::string& icon : iconFilesOf(folders.dataHome + "/icons/hicolor", id)) {
    if (installedByUs(icon, folders.dataHome, entry.text, bundleIcon)) {
      plan.changes.push_back({icon, std::nullopt});
    }
  }
  for (const std::string& folder :
       foldersBelow(folders.dataHome, desktop::madeFolders(entry.text))) {
    plan.foldersToRemove.push_back(folder);
  }
  list = desktop::withoutDefault(list, entry.id);
}

// The folders from the data folder down to the icon at `relative` (below it)
// that the registration made: those `earlier` records, and those not there yet.
std::vector<std::string> madeForIcon(const std::string& dataHome, const std::string& relative,
                                     const std::vector<std::string>& earlier) {
  std::vector<std::string> made;
  for (size_t slash = relative.find('/'); slash != std::string::npos;
       slash = relative.find('/', slash + 1)) {
    std::string folder = relative.substr(0, slash);
    bool recorded = std::find(earlier.begin(), earlier.end(), folder) != earlier.end();
    if (recorded || !common::file_system::fileExists(dataHome + "/" + folder))
      made.push_back(folder);
  }
  return made;
}

// What registering writes for the bundle, or the line saying why it cannot be.
struct Prepared {
  std::string identifier;
  desktop::ClientEntry entry;
  std::optional<std::string> iconSource;  // the bundle's PNG or SVG file
};
std::variant<Prepared, std::string> prepare(const std::string& path) {
  AbsolutePath url = AbsolutePath::fromPath(path);
  bool isDirectory = false;
  if (!common::file_system::fileExists(url.path(), isDirectory) || !isDirectory) {
    return url.path() + ": no such bundle";
  }
  std::string bundlePath = common::file_system::canonicalPath(url.path());
  if (!common::names::fitsTextFile(bundlePath)) {
    return url.path() + ": a path that is not UTF-8 or holds control characters cannot stand " +
           "in a desktop entry";
  }
  std::string infoPath = bundlePath + "/Contents/Info.plist";
  auto info = readPropertyListFile(infoPath);
  if (!info || !info->asDict()) return url.path() + ": no readable Info.plist at " + infoPath;
  Bundle bundle(AbsolutePath::fromPath(bundlePath), *info->asDict());
  auto identifier = bundle.bundleIdentifier();
  if (!identifier || identifier->empty()) {
    return url.path() + ": no bundle identifier (CFBundleIdentifier) in " + infoPath;
  }
  if (!common::names::isValidDesktopFileId(*identifier)) {
    return url.path() + ": the bundle identifier \"" + withoutControlCharacters(*identifier) +
           "\" cannot name a desktop file";
  }
  std::string executable = bundlePath + "/Contents/MacOS/" + bundle.mainExecutableName();
  if (!common::names::fitsTextFile(executable)) {
    return url.path() + ": the main executable's name (CFBundleExecutable) is not UTF-8 text " +
           "without control characters";
  }
  if (!common::file_system::isExecutableFile(executable)) {
    return url.path() + ": no executable at " + executable;
  }
  Prepared prepared{*identifier, {}, std::nullopt};
  desktop::ClientEntry& entry = prepared.entry;
  entry.name = applicationIdentity(url, bundle, "").name;
  if (!common::names::fitsTextFile(entry.name)) {
    return url.path() + ": the application's name is not UTF-8 text without control characters";
  }
  entry.executable = executable;
  entry.schemes = desktop::urlSchemes(bundle.infoDictionary());
  prepared.iconSource = iconOf(bundlePath, bundle.infoDictionary());
  entry.bundlePath = bundlePath;
  return prepared;
}

// Who owns the desktop file `text` of the user's, when it is not ours to
// replace for `bundlePath` (ours: marked for it, or for a bundle no longer there).
std::optional<std::string> ownerOtherThan(const std::string& text, const std::string& bundlePath) {
  auto mark = desktop::entryValue(text, desktop::kBundleKey);
  if (mark && (*mark == bundlePath || !common::file_system::isDirectory(*mark)))
    return std::nullopt;
  if (mark) return "the bundle at " + *mark;
  return "another application (Name=" +
         withoutControlCharacters(desktop::entryValue(text, "Name").value_or("")) + ")";
}

// Who has the scheme type `type` when the bundle's entry `fileName` is
// written: no one, the bundle itself (a working default names it), or
// another application (a working default, or an installed desktop file that
// lists the type while no default names anyone: GIO would pick it or ours by
// the order of the folders, and the user's folder comes first).
struct Holder {
  enum Kind { nobody, bundle, other } kind = nobody;
  std::string id;
};
Holder holderOf(const Folders& folders, const std::string& list, const std::string& type,
                const std::string& fileName, const std::vector<InstalledEntry>& installed,
                std::vector<std::string>& warnings) {
  std::set<std::string> ids;
  for (const InstalledEntry& each : installed) ids.insert(each.id);
  ids.insert(fileName);
  if (auto current = workingDefault(folders, list, type, ids, warnings)) {
    return {*current == fileName ? Holder::bundle : Holder::other, *current};
  }
  auto handler = std::find_if(installed.begin(), installed.end(), [&](const auto& other) {
    return other.id != fileName && !writtenByUs(other) && desktop::handlesType(other.text, type);
  });
  if (handler != installed.end()) return {Holder::other, handler->id};
  return {};
}

// The bundle's icon in the user's theme: written where the file there is
// ours (or there is none), recorded in the entry with the folders made for
// it; the theme's other files of the identifier that are ours go. A file of
// the user's stays, in any size folder. Gives the bytes of the bundle's icon.
std::optional<std::string> planIcons(const Folders& folders, const std::string& identifier,
                                     const std::optional<std::string>& iconSource,
                                     const std::string& earlierEntry, desktop::ClientEntry& entry,
                                     Plan& plan) {
  std::string icons = folders.dataHome + "/icons/hicolor";
  std::optional<std::pair<std::string, std::string>> icon;
  if (iconSource) icon = themeIcon(*iconSource, icons, identifier, plan.warnings);
  std::optional<std::string> bytes;
  if (icon) bytes = icon->second;
  for (const std::string& old : iconFilesOf(icons, identifier)) {
    if (icon && old == icon->first) continue;
    if (installedByUs(old, folders.dataHome, earlierEntry, bytes)) {
      plan.changes.push_back({old, std::nullopt});
    }
  }
  std::vector<std::string> earlierFolders = desktop::madeFolders(earlierEntry);
  if (icon) {
    entry.icon = identifier;
    struct stat st;
    if (lstat(icon->first.c_str(), &st) == 0 &&
        !installedByUs(icon->first, folders.dataHome, earlierEntry, bytes)) {
      plan.warnings.push_back(icon->first + " is not an icon this registration installed; it " +
                              "is left as it is, and the entry shows it");
    } else {
      std::string relative = icon->first.substr(folders.dataHome.size() + 1);
      plan.changes.push_back({icon->first, icon->second});
      entry.installedIcons.push_back({relative, desktop::digestOf(icon->second)});
      entry.madeFolders = madeForIcon(folders.dataHome, relative, earlierFolders);
    }
  }
  std::vector<std::string> unneeded;
  for (const std::string& folder : earlierFolders) {
    if (std::find(entry.madeFolders.begin(), entry.madeFolders.end(), folder) ==
        entry.madeFolders.end()) {
      unneeded.push_back(folder);
    }
  }
  for (const std::string& folder : foldersBelow(folders.dataHome, unneeded)) {
    plan.foldersToRemove.push_back(folder);
  }
  return bytes;
}

std::variant<Plan, std::string> planRegistration(const std::string& path, const Folders& folders,
                                                 const std::optional<std::string>& openScheme) {
  auto prepared = prepare(path);
  if (auto* line = std::get_if<std::string>(&prepared)) return *line;
  auto& [identifier, entry, iconSource] = std::get<Prepared>(prepared);
  Plan plan;
  std::string applications = folders.dataHome + "/applications";
  std::string fileName = identifier + ".desktop";
  std::string target = applications + "/" + fileName;

  auto present = readUserFile(target);
  if (auto* failure = std::get_if<std::string>(&present)) return *failure;
  // The entry there, when it is ours: its record of icons and folders.
  std::string earlierEntry;
  if (const auto& text = std::get<std::optional<std::string>>(present)) {
    if (auto owner = ownerOtherThan(*text, entry.bundlePath)) {
      return path + ": " + target + " belongs to " + *owner + "; it is left as it is";
    }
    earlierEntry = *text;
  }
  std::vector<InstalledEntry> installed = installedEntries(folders, plan.warnings);
  for (const InstalledEntry& other : installed) {
    if (!other.user && other.id == fileName) {
      return path + ": the identifier " + identifier + " is that of an installed application (" +
             other.path + ")";
    }
  }
  auto readList = readUserFile(userMimeappsList(folders));
  if (auto* failure = std::get_if<std::string>(&readList)) return *failure;
  const auto& listBefore = std::get<std::optional<std::string>>(readList);

  // The bundle's icon goes into the user's hicolor theme under the
  // identifier, so that the entry names it as a theme icon.
  std::optional<std::string> bundleIcon =
      planIcons(folders, identifier, iconSource, earlierEntry, entry, plan);
  std::string list = listBefore.value_or("");
  // The same bundle registered earlier under another identifier.
  for (const InstalledEntry& stale : entriesFor(installed, applications, entry.bundlePath)) {
    if (stale.id != fileName) removeEntry(folders, stale, bundleIcon, plan, list);
  }
  std::set<std::string> types;
  for (const std::string& scheme : entry.schemes) types.insert(desktop::schemeHandlerType(scheme));
  list = desktop::withoutDefault(list, fileName, types, desktop::Removal::whereItIsTheOnlyDefault);
  // A scheme that another application keeps is not even listed in the
  // entry: with no default anywhere, GIO takes the first handler in the
  // order of the data folders, and the user's folder, where ours lies, comes first.
  std::vector<std::string> handled;
  for (const std::string& scheme : entry.schemes) {
    std::string type = desktop::schemeHandlerType(scheme);
    Holder holder = holderOf(folders, list, type, fileName, installed, plan.warnings);
    if (holder.kind == Holder::other) {
      plan.warnings.push_back(path + ": the scheme " + scheme + " stays with " + holder.id +
                              "; the bundle is not registered for it");
      plan.schemesLeft.emplace_back(scheme, holder.id);
      continue;
    }
    handled.push_back(scheme);
    if (holder.kind == Holder::nobody) list = desktop::withDefault(list, type, fileName);
  }
  if (openScheme &&
      std::find(entry.schemes.begin(), entry.schemes.end(), *openScheme) == entry.schemes.end()) {
    std::string type = desktop::schemeHandlerType(*openScheme);
    Holder holder = holderOf(folders, list, type, fileName, installed, plan.warnings);
    if (holder.kind == Holder::other) plan.schemesLeft.emplace_back(*openScheme, holder.id);
  }
  entry.schemes = handled;
  plan.schemes = handled;
  plan.changes.push_back({target, desktop::entryText(entry)});
  if (auto change = mimeappsChange(folders, listBefore, list)) plan.changes.push_back(*change);
  return plan;
}

std::variant<Plan, std::string> planRemoval(const std::string& bundlePath, const Folders& folders) {
  Plan plan;
  std::string applications = folders.dataHome + "/applications";
  std::vector<InstalledEntry> installed = installedEntries(folders, plan.warnings);
  std::vector<InstalledEntry> entries = entriesFor(installed, applications, bundlePath);
  if (entries.empty()) return plan;
  auto readList = readUserFile(userMimeappsList(folders));
  if (auto* failure = std::get_if<std::string>(&readList)) return *failure;
  const auto& listBefore = std::get<std::optional<std::string>>(readList);
  std::string list = listBefore.value_or("");
  // Only an entry written before icons were recorded needs the bundle's icon.
  std::optional<std::string> bundleIcon = currentIconBytes(bundlePath);
  for (const InstalledEntry& entry : entries) removeEntry(folders, entry, bundleIcon, plan, list);
  if (auto change = mimeappsChange(folders, listBefore, list)) plan.changes.push_back(*change);
  return plan;
}

// Both plans joined: the desktop's and the extension's; either's refusal stops both.
std::variant<Plan, std::string> joined(std::variant<Plan, std::string> first,
                                       std::variant<Plan, std::string> second) {
  if (auto* failure = std::get_if<std::string>(&first)) return *failure;
  if (auto* failure = std::get_if<std::string>(&second)) return *failure;
  Plan plan = std::move(std::get<Plan>(first));
  Plan& more = std::get<Plan>(second);
  plan.changes.insert(plan.changes.end(), more.changes.begin(), more.changes.end());
  plan.warnings.insert(plan.warnings.end(), more.warnings.begin(), more.warnings.end());
  plan.schemes.insert(plan.schemes.end(), more.schemes.begin(), more.schemes.end());
  plan.foldersToRemove.insert(plan.foldersToRemove.end(), more.foldersToRemove.begin(),
                              more.foldersToRemove.end());
  return plan;
}

// What a registration that changed nothing, or changed files, tells the user.
std::string registeredLine(const Plan& plan) {
  if (std::none_of(plan.changes.begin(), plan.changes.end(), changesAnything)) {
    return "already registered";
  }
  if (plan.schemes.empty()) return "registered (no URL scheme)";
  std::string line = "registered (URL schemes: ";
  for (size_t i = 0; i < plan.schemes.size(); ++i) {
    line += (i ? ", " : "") + plan.schemes[i];
  }
  return line + ")";
}

Outcome carriedOut(std::variant<Plan, std::string> plan, const Folders& folders, bool removal) {
  if (auto* failure = std::get_if<std::string>(&plan)) return {Problems::of(*failure), {}, {}};
  Plan& made = std::get<Plan>(plan);
  // Told before the changes are made: afterwards every one would be done.
  std::string done = removal ? "removed" : registeredLine(made);
  Outcome outcome{applyChanges(made.changes, {folders.dataHome, folders.configHome}, made.warnings),
                  std::move(made.warnings),
                  {}};
  if (outcome.problems.ok()) outcome.done = std::move(done);
  // Deepest first, so that a folder emptied by its subfolder's going goes too;
  // rmdir takes only an empty folder, and one that still holds something stays.
  std::sort(made.foldersToRemove.begin(), made.foldersToRemove.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& folder : made.foldersToRemove) (void)rmdir(folder.c_str());
  return outcome;
}

}  // namespace

Folders currentFolders() {
  Folders folders;
  folders.dataHome = common::xdg::dataHome();
  folders.configHome = common::xdg::configHome();
  folders.dataDirs = common::xdg::dataDirs();
  folders.configDirs = common::xdg::configDirs();
  for (std::string desktop : listFromEnvironment("XDG_CURRENT_DESKTOP", "", false)) {
    if (desktop.find('/') != std::string::npos) continue;
    for (char& c : desktop) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    folders.desktops.push_back(desktop);
  }
  return folders;
}

// The scheme that the extension's open action hands its URLs to, lower-cased.
std::optional<std::string> openSchemeOf(const registration::FoundExtension& found) {
  auto* extension = std::get_if<registration::Extension>(&found);
  if (!extension || !extension->urlScheme) return std::nullopt;
  std::string scheme = *extension->urlScheme;
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return scheme;
}

Outcome registerBundle(const std::string& path) {
  Folders folders = currentFolders();
  return underFolderLock(lockFolder(), [&]() -> Outcome {
    std::string bundlePath =
        common::file_system::canonicalPath(AbsolutePath::fromPath(path).path());
    auto places = registration::placesFromEnvironment();
    auto found = registration::extensionOfClient(bundlePath);
    std::optional<std::string> openScheme = openSchemeOf(found);
    auto desktopPlan = planRegistration(path, folders, openScheme);
    // "Open in" would hand the folder to whichever application keeps the
    // scheme: the extension is not offered for this bundle at all then (what
    // an earlier registration wrote for it goes).
    if (auto* plan = std::get_if<Plan>(&desktopPlan); plan && openScheme) {
      for (const auto& [scheme, keeper] : plan->schemesLeft) {
        if (scheme != *openScheme) continue;
        const auto& extension = std::get<registration::Extension>(found);
        plan->warnings.push_back(path + ": the extension's scheme " + scheme + " stays with " +
                                 keeper + ", so \"" + extension.toolbarToolTip +
                                 "\" would open folders in that application; the extension's " +
                                 "activation file and file-manager actions are not written");
        found = registration::NoExtension{};
        break;
      }
    }
    Outcome outcome = carriedOut(
        joined(std::move(desktopPlan), registration::planRegistration(bundlePath, found, places)),
        folders, /*removal=*/false);
    if (outcome.problems.ok()) {
      outcome.problems = registration::followActionFiles(
          bundlePath, places, std::get_if<registration::Extension>(&found));
    }
    if (!outcome.problems.ok()) outcome.done.clear();
    if (outcome.problems.ok() || outcome.problems.lines().front().find("cannot write") == 0) {
      refreshDatabase(folders.dataHome + "/applications");
    }
    return outcome;
  });
}

Outcome unregisterBundle(const std::string& path) {
  std::string bundlePath = common::file_system::canonicalPath(AbsolutePath::fromPath(path).path());
  Folders folders = currentFolders();
  std::string applications = folders.dataHome + "/applications";
  return underFolderLock(lockFolder(), [&]() -> Outcome {
    auto places = registration::placesFromEnvironment();
    auto plan =
        joined(planRemoval(bundlePath, folders), registration::planRemoval(bundlePath, places));
    if (auto* made = std::get_if<Plan>(&plan); made && made->changes.empty()) {
      return {Problems::of(bundlePath + ": not registered in " + applications),
              std::move(made->warnings),
              {}};
    }
    Outcome outcome = carriedOut(std::move(plan), folders, /*removal=*/true);
    if (outcome.problems.ok()) {
      outcome.problems = registration::followActionFiles(bundlePath, places, nullptr);
    }
    if (!outcome.problems.ok()) outcome.done.clear();
    // With no desktop file left, the folder's cache describes nothing: the
    // folder goes back to how it was before the first registration.
    if (holdsDesktopFiles(applications)) {
      refreshDatabase(applications);
    } else {
      // Either may be gone already, and a folder the user filled stays.
      (void)unlink((applications + "/mimeinfo.cache").c_str());
      (void)rmdir(applications.c_str());
    }
    return outcome;
  });
}

}  // namespace registration
