#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/file_system.h"
#include "common/file_writing.h"
#include "common/guarded_file.h"
#include "common/xdg_folders.h"
#include "registration/user_files.h"

namespace registration {

using common::escapedForLog;
using common::GuardedRead;
using common::guardedReadFailure;
using common::Problems;
using common::readGuardedFile;

TextOrFailure readUserFile(const std::string& path) {
  GuardedRead read = readGuardedFile(path, kUserFileMaxBytes);
  switch (read.outcome) {
    case GuardedRead::Outcome::read:
      return std::optional<std::string>(std::move(read.bytes));
    case GuardedRead::Outcome::missing:
      return std::optional<std::string>();
    default:
      return "cannot read " + path + ": " + guardedReadFailure(read);
  }
}

bool changesAnything(const FileChange& change) {
  struct stat st;
  bool present = lstat(change.path.c_str(), &st) == 0;
  if (!change.contents) return present;
  auto read = readUserFile(change.path);
  const auto* text = std::get_if<std::optional<std::string>>(&read);
  return !text || *text != change.contents;
}

namespace {

// The folder with every link resolved; a missing end resolved as far as it goes.
std::string resolvedFolder(const std::string& folder) {
  std::error_code ec;
  auto resolved = std::filesystem::weakly_canonical(folder, ec);
  return ec ? folder : resolved.string();
}

// Why the link at `path` may not be written through (none when it may): the
// file it names must be a regular file in one of the folders the
// registration writes into, resolved, so that an XDG folder kept in a
// dotfiles tree keeps working while a link to a picture, a device or a file
// elsewhere is never written.
std::optional<std::string> whyNotThrough(const std::string& path,
                                         const std::vector<std::string>& folders) {
  std::error_code ec;
  auto target = std::filesystem::canonical(path, ec);
  if (ec) return "it names nothing";
  struct stat st;
  if (stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return "it names " + target.string() + ", which is not a regular file";
  }
  std::string names;
  for (const std::string& folder : folders) {
    if (target.string().starts_with(resolvedFolder(folder) + "/")) return std::nullopt;
    names += (names.empty() ? "" : " and ") + folder;
  }
  return "it names " + target.string() + ", outside " + names;
}

}  // namespace

std::string lockWaitLine(const std::string& folder) {
  return "bundle-register: waiting for the lock on " + escapedForLog(folder) +
         ", which another registration holds (giving up after " +
         std::to_string(kLockBound.count() / 1000) + " seconds)";
}

Problems applyChanges(const std::vector<FileChange>& changes,
                      const std::vector<std::string>& folders, std::vector<std::string>& warnings) {
  for (const FileChange& change : changes) {
    struct stat st;
    bool isLink = lstat(change.path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    if (!change.contents) {
      if (unlink(change.path.c_str()) != 0 && errno != ENOENT) {
        return Problems::of("cannot remove " + change.path + ": " + std::strerror(errno));
      }
      continue;
    }
    if (isLink) {
      if (auto why = whyNotThrough(change.path, folders)) {
        warnings.push_back(change.path + " is a link and " + *why +
                           "; it is left as it is and not written");
        continue;
      }
    }
    auto written =
        common::file_writing::replaceThroughLinks(change.path, *change.contents, change.mode);
    if (!written) {
      return Problems::of("cannot write " + change.path + ": " + written.error().description());
    }
  }
  return {};
}

std::string lockFolder() { return common::xdg::configHome(); }

}  // namespace registration
