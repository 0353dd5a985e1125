// The plan carried out on the disk.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/file_writing.h"
#include "registration/apply.h"

namespace registration {

using common::Problems;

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

Problems applyChange(const FileChange& change, const std::vector<std::string>& folders,
                     std::vector<std::string>& warnings) {
  if (!change.contents) {
    if (unlink(change.path.c_str()) != 0 && errno != ENOENT) {
      return Problems::of("cannot remove " + change.path + ": " + std::strerror(errno));
    }
    return {};
  }
  if (!change.throughLinks) {
    std::string folder = change.path.substr(0, change.path.rfind('/'));
    if (auto made = common::file_writing::makeFolders(folder); !made) {
      return Problems::of("cannot create " + folder + ": " + made.error().description());
    }
    if (auto written =
            common::file_writing::replaceAtomically(change.path, *change.contents, change.mode);
        !written) {
      return Problems::of("cannot write " + change.path + ": " + written.error().description());
    }
    return {};
  }
  struct stat st;
  if (lstat(change.path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (auto why = whyNotThrough(change.path, folders)) {
      warnings.push_back(change.path + " is a link and " + *why +
                         "; it is left as it is and not written");
      return {};
    }
  }
  auto written =
      common::file_writing::replaceThroughLinks(change.path, *change.contents, change.mode);
  if (!written) {
    return Problems::of("cannot write " + change.path + ": " + written.error().description());
  }
  return {};
}

}  // namespace

Problems applyPlan(Plan& plan, const std::vector<std::string>& folders) {
  Problems problems;
  for (const FileChange& change : plan.changes) {
    problems = applyChange(change, folders, plan.warnings);
    if (!problems.ok()) break;
  }
  // Deepest first, so that a folder emptied by its subfolder's going goes too;
  // rmdir takes only an empty folder, and one that still holds something stays.
  std::sort(plan.foldersToRemove.begin(), plan.foldersToRemove.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& folder : plan.foldersToRemove) (void)rmdir(folder.c_str());
  return problems;
}

}  // namespace registration
