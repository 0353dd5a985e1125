// The plan carried out on the disk: every write prepared beside its file,
// then the renames, then the removals.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/file_writing.h"
#include "common/scoped_fd.h"
#include "common/write_all.h"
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

std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// A write made ready: its temporary file beside the file it replaces.
struct Prepared {
  const FileChange* change;
  std::string target;
  std::string temporary;
};

class Transaction {
 public:
  Transaction() = default;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() { rollBack(); }

  // Makes the temporary file for `change` at `target`; the problem when it cannot.
  Problems prepare(const FileChange& change, const std::string& target) {
    std::string folder = folderOf(target);
    if (int error = makeFolders(folder); error != 0) return failed(change.path, error);
    mode_t mode = change.mode;
    if (struct stat st; change.throughLinks && stat(target.c_str(), &st) == 0) {
      mode = st.st_mode & 07777;
    }
    std::string temporary = folder + "/." + target.substr(folder.size() + 1) + ".XXXXXX";
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return failed(change.path, errno);
    prepared_.push_back({&change, target, temporary});
    int error = 0;
    if (fchmod(fd, mode) != 0 || !common::writeAll(fd, *change.contents) || fsync(fd) != 0) {
      error = errno;
    }
    if (close(fd) != 0 && error == 0) error = errno;
    if (error != 0) return failed(change.path, error);
    return {};
  }

  // The removal of `path` can be made: its folder may be changed.
  Problems checkRemoval(const std::string& path) {
    if (access(folderOf(path).c_str(), W_OK) != 0 && errno != ENOENT) {
      return Problems::of("cannot remove " + path + ": " + std::strerror(errno));
    }
    return {};
  }

  // The renames, in order; past the first, a failure leaves the plan half done.
  Problems commit(bool& changed) {
    std::vector<std::string> touched;
    for (size_t i = 0; i < prepared_.size(); ++i) {
      const Prepared& each = prepared_[i];
      if (rename(each.temporary.c_str(), each.target.c_str()) != 0) {
        int error = errno;
        prepared_.erase(prepared_.begin(), prepared_.begin() + static_cast<long>(i));
        return failed(each.change->path, error);
      }
      changed = true;
      touched.push_back(folderOf(each.target));
    }
    prepared_.clear();
    madeFolders_.clear();
    // The renames reach the disk with their folders.
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    for (const std::string& folder : touched) {
      if (common::ScopedFD dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
          dir.isValid()) {
        (void)fsync(dir.get());
      }
    }
    return {};
  }

 private:
  // Makes the missing folders of `folder`, remembered for a roll-back; 0 or the error.
  int makeFolders(const std::string& folder) {
    std::vector<std::string> missing;
    for (std::string at = folder; !at.empty() && access(at.c_str(), F_OK) != 0; at = folderOf(at)) {
      missing.push_back(at);
    }
    // Those made before a failure go with the roll-back too.
    madeFolders_.insert(madeFolders_.end(), missing.begin(), missing.end());
    if (auto made = common::file_writing::makeFolders(folder); !made) return made.error().errnum;
    return 0;
  }

  Problems failed(const std::string& path, int error) {
    return Problems::of("cannot write " + path + ": " + std::strerror(error));
  }

  // What was prepared and not renamed goes, and the folders made for it.
  void rollBack() {
    for (const Prepared& each : prepared_) (void)unlink(each.temporary.c_str());
    prepared_.clear();
    // Deepest first: a folder goes once what was made in it has gone.
    std::sort(madeFolders_.begin(), madeFolders_.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& folder : madeFolders_) (void)rmdir(folder.c_str());
    madeFolders_.clear();
  }

  std::vector<Prepared> prepared_;
  std::vector<std::string> madeFolders_;
};

}  // namespace

Applied applyPlan(Plan& plan, const std::vector<std::string>& folders) {
  Applied applied;
  Transaction transaction;
  std::vector<std::string> removals;
  for (const FileChange& change : plan.changes) {
    if (!change.contents) {
      applied.problems = transaction.checkRemoval(change.path);
      if (!applied.problems.ok()) return applied;
      removals.push_back(change.path);
      continue;
    }
    std::string target = change.path;
    if (struct stat st;
        change.throughLinks && lstat(change.path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      if (auto why = whyNotThrough(change.path, folders)) {
        plan.warnings.push_back(change.path + " is a link and " + *why +
                                "; it is left as it is and not written");
        continue;
      }
      target = common::file_writing::linkTarget(change.path);
    }
    applied.problems = transaction.prepare(change, target);
    if (!applied.problems.ok()) return applied;
  }
  applied.problems = transaction.commit(applied.changedFiles);
  if (!applied.problems.ok()) return applied;
  for (const std::string& path : removals) {
    if (unlink(path.c_str()) == 0) {
      applied.changedFiles = true;
    } else if (errno != ENOENT) {
      applied.problems = Problems::of("cannot remove " + path + ": " + std::strerror(errno));
      return applied;
    }
  }
  // Deepest first, so that a folder emptied by its subfolder's going goes too;
  // rmdir takes only an empty folder, and one that still holds something stays.
  std::sort(plan.foldersToRemove.begin(), plan.foldersToRemove.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& folder : plan.foldersToRemove) (void)rmdir(folder.c_str());
  return applied;
}

}  // namespace registration
