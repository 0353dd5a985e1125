// The action files on the disk: read, written and removed in the file
// managers' folders.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/absolute_path.h"
#include "common/extension_protocol.h"
#include "common/file_system.h"
#include "common/file_writing.h"
#include "registration/action_files.h"
#include "registration/desktop_entry.h"
#include "registration/register_extension.h"
#include "registration/user_files.h"

namespace registration {

using common::Problems;

namespace {

// Read through the guarded reader: a FIFO or device in the folder is passed over.
std::optional<std::string> readWholeFile(const std::string& path) {
  auto read = registration::readUserFile(path);
  // A read failure and an absent file both come out as none here, whereas actionFileOwner reports
  // the failure.
  if (auto* text = std::get_if<std::optional<std::string>>(&read)) return *text;
  return std::nullopt;
}

Problems removeFile(const std::string& path) {
  // A file that is already gone counts as removed.
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    return Problems::of("cannot remove " + path + ": " + std::strerror(errno));
  }
  return {};
}

Problems writeFile(const std::string& path, std::string_view contents, mode_t mode) {
  // The path must contain a slash: "/a/b/c.desktop" gives the folder "/a/b".
  std::string folder = path.substr(0, path.rfind('/'));
  if (auto made = common::file_writing::makeFolders(folder); !made) {
    return Problems::of("cannot create " + folder + ": " + made.error().description());
  }
  if (auto written = common::file_writing::replaceAtomically(path, contents, mode); !written) {
    return Problems::of("cannot write " + path + ": " + written.error().description());
  }
  return {};
}

// <data> of <data>/dbus-1/services.
std::string dataFolderOf(const std::string& activationFolder) {
  // "/home/u/.local/share/dbus-1/services" gives "/home/u/.local/share". A trailing slash would
  // use up one of the two steps and give the dbus-1 folder instead.
  return std::filesystem::path(activationFolder).parent_path().parent_path();
}

// The bundle's path as its desktop entry names it.
std::string bundlePathOf(const std::string& clientBundle) {
  // Registering and unregistering both take the path from here, because it is compared as plain
  // text with the one stored in the action files.
  return common::file_system::canonicalPath(common::AbsolutePath::fromPath(clientBundle).path());
}

}  // namespace

std::vector<std::string> actionFilesFor(const std::string& folder, const std::string& bundlePath) {
  std::vector<std::string> files;
  std::error_code error;
  // With the error code given, a folder that does not exist yields no entries instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().extension() != ".desktop") continue;
    auto text = readWholeFile(entry.path());
    if (!text) continue;
    // Both keys must match, so a file without the marker is not returned for removal even if it
    // names the same bundle.
    if (desktop::entryValue(*text, common::extension_protocol::kActivationMarkerKey) == "true" &&
        desktop::entryValue(*text, desktop::kBundleKey) == bundlePath) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// None means that the path may be written; otherwise the result is the message to report.
std::optional<std::string> actionFileOwner(const std::string& path, const std::string& bundlePath) {
  auto read = registration::readUserFile(path);
  // A file that cannot be read has an unknown owner, so the failure is returned and keeps the
  // caller from overwriting it.
  if (auto* failure = std::get_if<std::string>(&read)) return *failure;
  const auto& text = std::get<std::optional<std::string>>(read);
  if (!text) return std::nullopt;
  auto mark = desktop::entryValue(*text, desktop::kBundleKey);
  bool marked =
      desktop::entryValue(*text, common::extension_protocol::kActivationMarkerKey) == "true";
  // A marked file may be replaced if it names this bundle or one whose folder is gone. A file
  // marked for "/opt/Old.app" is thus left alone while that folder exists and can be taken over
  // afterwards.
  if (marked && mark && (*mark == bundlePath || !common::file_system::isDirectory(*mark))) {
    return std::nullopt;
  }
  std::string owner = marked && mark ? "the bundle at " + *mark : "another program";
  if (!marked || !mark) {
    if (auto name = desktop::entryValue(*text, "Name")) owner += " (Name=" + *name + ")";
  }
  for (char& c : owner) {
    // The text comes from the file, and a line break in it would split the message. The cast keeps
    // bytes from 0x80 up, as in UTF-8 names, from comparing as negative and being blanked.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return path + " belongs to " + owner + "; it is left as it is";
}

Problems writeActionFiles(const ActionSource& source, const ActionFolders& folders) {
  Problems problems;
  struct Place {
    const std::string& folder;
    ActionFormat format;
    mode_t mode;
  } places[] = {
      // KDE refuses to run a service menu of the user's that is not executable.
      {folders.dolphin, ActionFormat::dolphinServiceMenu, 0755},
      {folders.fileManager, ActionFormat::fileManagerAction, 0644},
  };
  for (const auto& place : places) {
    std::string path = place.folder + "/" + actionFileName(source);
    // This check comes before any removal, so when the target is refused, the bundle's earlier
    // files in that folder stay as well. The other folder is still handled.
    if (auto owner = actionFileOwner(path, source.bundlePath)) {
      problems.add(Problems::of(*owner));
      continue;
    }
    // An earlier registration of the bundle under another identifier goes.
    for (const auto& stale : actionFilesFor(place.folder, source.bundlePath)) {
      // The target itself is spared, since writeFile replaces it. A failed removal is recorded but
      // does not stop the write.
      if (stale != path) problems.add(removeFile(stale));
    }
    problems.add(writeFile(path, actionFileText(place.format, source), place.mode));
  }
  return problems;
}

Problems removeActionFiles(const std::string& bundlePath, const ActionFolders& folders) {
  Problems problems;
  for (const std::string* folder : {&folders.dolphin, &folders.fileManager}) {
    // Files are found by bundle path, not by name, so those written under an earlier identifier go
    // too.
    for (const auto& file : actionFilesFor(*folder, bundlePath)) problems.add(removeFile(file));
  }
  return problems;
}

Problems registerActionFiles(const Extension& extension, const std::string& clientBundle,
                             const std::string& activationFolder) {
  // The values fill ActionSource by position, so their order must follow its fields; the toolbar
  // tooltip becomes the entry's title.
  return writeActionFiles({extension.identifier, extension.executable, extension.toolbarToolTip,
                           bundlePathOf(clientBundle)},
                          actionFoldersIn(dataFolderOf(activationFolder)));
}

Problems unregisterActionFiles(const std::string& clientBundle,
                               const std::string& activationFolder) {
  // The folders are derived just as in registerActionFiles, so the same activation folder must be
  // passed for the files to be found.
  return removeActionFiles(bundlePathOf(clientBundle),
                           actionFoldersIn(dataFolderOf(activationFolder)));
}

}  // namespace registration
