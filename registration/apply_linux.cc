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
#include "registration/temporary_files.h"
#include "registration/user_files.h"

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
std::optional<common::Problem> whyNotThrough(const std::string& path,
                                             const std::vector<std::string>& folders) {
  std::error_code ec;
  auto target = std::filesystem::canonical(path, ec);
  if (ec) return common::Problem{"it names nothing"};
  struct stat st;
  if (stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return common::Problem{"it names " + target.string() + ", which is not a regular file"};
  }
  std::string names;
  for (const std::string& folder : folders) {
    if (target.string().starts_with(resolvedFolder(folder) + "/")) return std::nullopt;
    names += (names.empty() ? "" : " and ") + folder;
  }
  return common::Problem{"it names " + target.string() + ", outside " + names};
}

std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// A write made ready: its temporary file beside the file it replaces.
struct Prepared {
  const FileChange* change;
  std::string target;
  std::string temporary;
  mode_t mode;
};

// A new temporary file beside `target` holding `bytes` with `mode`, flushed:
// its path, or the errno why it could not be made.
common::Expected<std::string, int> writtenBeside(const std::string& target, std::string_view bytes,
                                                 mode_t mode, std::vector<Prepared>* made = nullptr,
                                                 const FileChange* change = nullptr) {
  std::string folder = folderOf(target);
  std::string temporary =
      folder + "/" + temporaryNameFor(target.substr(folder.size() + 1), getpid());
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  if (made) made->push_back({change, target, temporary, mode});
  int error = 0;
  if (fchmod(fd, mode) != 0 || !common::writeAll(fd, bytes) || fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    if (!made) (void)unlink(temporary.c_str());
    return error;
  }
  return temporary;
}

// What the file at `path` holds now (none: no file), or the line why it cannot be read.
common::Expected<std::optional<std::string>> contentsAt(const std::string& path) {
  auto read = readUserFile(path);
  if (!read) return common::Problem{read.error().line};
  return *read;
}

// Puts `want` (none: no file) at `target`, which the plan believes holds
// `expected`, when another program may write it too: by exchange, so that
// what was displaced is in hand and compared. When it differs, the other
// program wrote meanwhile: its text is exchanged straight back (ours, planned
// from older text, stands in its place for no longer than that), and
// `replan` says what to put in its place. `temporary` holds `want` already
// (empty when `want` is none).
class SharedPut {
 public:
  SharedPut(const std::string& path, const std::string& target, mode_t mode, const Replan& replan)
      : path_(path), target_(target), mode_(mode), replan_(replan) {}

  Problems put(std::string temporary, std::optional<std::string> want,
               std::optional<std::string> expected, bool& changed) {
    for (int round = 1;; ++round) {
      auto found = stepOnce(temporary, want, expected, changed);
      if (!found) return Problems::of(found.error().line);
      if (!*found) return {};
      // Another program wrote the file since it was read; its text is in place.
      expected = **found;
      if (round == kSharedFileTries) break;
      auto again = replan_(path_, *expected);
      if (!again) return Problems::of(again.error().line);
      want = *again;
      temporary.clear();
      if (want) {
        auto written = writtenBeside(target_, *want, mode_);
        if (!written) return Problems::of(failedLine(written.error()));
        temporary = *written;
      }
    }
    return Problems::of("cannot write " + path_ + ": another program changed it " +
                        std::to_string(kSharedFileTries) +
                        " times while this run wrote it; its text is left in place");
  }

 private:
  using Found = std::optional<std::optional<std::string>>;

  // One try: none when `want` is in place over `expected`; else what the
  // other program's file, left in place, holds; or the line why it failed.
  common::Expected<Found> stepOnce(const std::string& temporary,
                                   const std::optional<std::string>& want,
                                   const std::optional<std::string>& expected, bool& changed) {
    if (!want) return removeOnce(expected, changed);
    // Compared first as well: a change seen now never has ours stand in its
    // place, even for the moment the exchange below would.
    if (auto now = changedSince(expected)) {
      (void)unlink(temporary.c_str());
      return *now;
    }
    unsigned flags = expected ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target_.c_str(), flags) == 0) {
      changed = true;
      if (!expected) return Found();
      auto displaced = contentsAt(temporary);
      if (displaced && *displaced == expected) {
        (void)unlink(temporary.c_str());
        return Found();
      }
      // Theirs goes back at once; what comes out is ours, unless they wrote yet again.
      if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) != 0) {
        int error = errno;
        (void)unlink(temporary.c_str());
        return common::Problem{failedLine(error)};
      }
      auto back = contentsAt(temporary);
      if (back && *back != want) {
        (void)renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE);
        displaced = back;
      }
      (void)unlink(temporary.c_str());
      if (!displaced) return common::Problem{displaced.error().line};
      return Found(*displaced);
    }
    int error = errno;
    if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
      // A file system that cannot exchange: compared just before the rename,
      // which leaves a window of microseconds.
      auto now = contentsAt(target_);
      if (now && *now == expected && rename(temporary.c_str(), target_.c_str()) == 0) {
        changed = true;
        return Found();
      }
      error = errno;
      (void)unlink(temporary.c_str());
      if (!now) return common::Problem{now.error().line};
      if (*now == expected) return common::Problem{failedLine(error)};
      return Found(*now);
    }
    (void)unlink(temporary.c_str());
    if ((expected && error == ENOENT) || (!expected && error == EEXIST)) {
      auto now = contentsAt(target_);
      if (!now) return common::Problem{now.error().line};
      return Found(*now);
    }
    return common::Problem{failedLine(error)};
  }

  // The file taken away: moved aside first, so that what goes is in hand,
  // and put back when it is not what the plan was made from.
  common::Expected<Found> removeOnce(const std::optional<std::string>& expected, bool& changed) {
    if (!expected) {
      auto now = contentsAt(target_);
      if (!now) return common::Problem{now.error().line};
      return *now ? Found(*now) : Found();
    }
    if (auto now = changedSince(expected)) return *now;
    auto aside = writtenBeside(target_, "", 0600);
    if (!aside) return common::Problem{failedLine(aside.error())};
    if (rename(target_.c_str(), aside->c_str()) != 0) {
      int error = errno;
      (void)unlink(aside->c_str());
      if (error != ENOENT) return common::Problem{failedLine(error)};
      return Found(std::optional<std::string>());
    }
    auto displaced = contentsAt(*aside);
    if (displaced && *displaced == expected) {
      changed = true;
      (void)unlink(aside->c_str());
      return Found();
    }
    // Back where it was, unless the other program has written a newer one there.
    if (renameat2(AT_FDCWD, aside->c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0) {
      (void)unlink(aside->c_str());
      auto now = contentsAt(target_);
      if (!now) return common::Problem{now.error().line};
      return Found(*now);
    }
    if (!displaced) return common::Problem{displaced.error().line};
    return Found(*displaced);
  }

  // What the file holds now when that is not `expected`; none when it is.
  std::optional<common::Expected<Found>> changedSince(const std::optional<std::string>& expected) {
    auto now = contentsAt(target_);
    if (!now) return common::Expected<Found>(common::Problem{now.error().line});
    if (*now == expected) return std::nullopt;
    return common::Expected<Found>(Found(*now));
  }

  std::string failedLine(int error) const {
    return "cannot write " + path_ + ": " + std::strerror(error);
  }

  const std::string& path_;
  const std::string& target_;
  mode_t mode_;
  const Replan& replan_;
};

const SharedFile* sharedOf(const std::vector<SharedFile>& shared, const std::string& path) {
  for (const SharedFile& file : shared) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

class Transaction {
 public:
  explicit Transaction(mode_t folderMode) : folderMode_(folderMode) {}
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
    auto written = writtenBeside(target, *change.contents, mode, &prepared_, &change);
    if (!written) return failed(change.path, written.error());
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
  Problems commit(bool& changed, const std::vector<SharedFile>& shared, const Replan& replan) {
    std::vector<std::string> touched;
    for (size_t i = 0; i < prepared_.size(); ++i) {
      const Prepared& each = prepared_[i];
      if (const SharedFile* file = sharedOf(shared, each.change->path)) {
        Problems put = SharedPut(each.change->path, each.target, each.mode, replan)
                           .put(each.temporary, *each.change->contents, file->plannedFrom, changed);
        if (!put.ok()) {
          prepared_.erase(prepared_.begin(), prepared_.begin() + static_cast<long>(i) + 1);
          return put;
        }
        touched.push_back(folderOf(each.target));
        continue;
      }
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
    if (auto made = common::file_writing::makeFolders(folder, folderMode_); !made) {
      return made.error().errnum;
    }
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
  mode_t folderMode_;
  std::vector<std::string> madeFolders_;
};

}  // namespace

Applied applyPlan(Plan& plan, const std::vector<std::string>& folders,
                  const std::vector<SharedFile>& shared, const Replan& replan) {
  Applied applied;
  Transaction transaction(plan.folderMode);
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
        plan.warnings.push_back(change.path + " is a link and " + why->line +
                                "; it is left as it is and not written");
        continue;
      }
      target = common::file_writing::linkTarget(change.path);
    }
    applied.problems = transaction.prepare(change, target);
    if (!applied.problems.ok()) return applied;
  }
  applied.problems = transaction.commit(applied.changedFiles, shared, replan);
  if (!applied.problems.ok()) return applied;
  for (const std::string& path : removals) {
    if (const SharedFile* file = sharedOf(shared, path)) {
      // A link goes itself, as any file removed does.
      applied.problems = SharedPut(path, path, 0644, replan)
                             .put("", std::nullopt, file->plannedFrom, applied.changedFiles);
      if (!applied.problems.ok()) return applied;
      continue;
    }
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
