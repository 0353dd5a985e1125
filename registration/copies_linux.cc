#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/bundle.h"
#include "common/expected.h"
#include "common/file_writing.h"
#include "common/log.h"
#include "common/scoped_fd.h"
#include "common/write_all.h"
#include "registration/copies.h"
#include "registration/temporary_files.h"

namespace registration::copies {
namespace {

using common::escapedForLog;
using common::program_stamp::Stamp;

// The mode is set only for a file that is not a link and whose stamp could be read. That covers
// every older copy, the one case in which updateCopies uses it.
struct Examined {
  Finding finding;
  mode_t mode = 0;
};

// The installed program's stamp, or the line saying why there is none.
common::Expected<Stamp> installedStamp(const Slot& slot) {
  // The result has two layers: an error means the file could not be read, and an empty value means
  // it was read but holds no stamp. Each gets its own problem line.
  auto stamp = common::program_stamp::readStamp(slot.installed);
  if (!stamp) {
    return common::Problem{"cannot read the installed " + slot.program + " " +
                           escapedForLog(slot.installed) + ": " + stamp.error().description()};
  }
  if (!stamp.value() || stamp.value()->program != slot.program) {
    return common::Problem{"the installed " + slot.program + " " + escapedForLog(slot.installed) +
                           " carries no stamp of " + slot.program};
  }
  return *stamp.value();
}

// The folder that holds `slot`'s file, opened from the bundle one component
// at a time with no link followed below the bundle: a folder swapped for a
// link while we work can send no write elsewhere, since every later call is
// made relative to the descriptor. The file's name in it goes to `name`.
common::Expected<common::ScopedFD> slotFolder(const std::string& bundle, const Slot& slot,
                                              std::string& name) {
  common::ScopedFD folder(open(bundle.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.isValid()) {
    return common::Problem{"cannot open " + escapedForLog(bundle) + ": " + std::strerror(errno)};
  }
  std::string relative = slot.path.substr(bundle.size() + 1);
  size_t start = 0;
  for (size_t slash; (slash = relative.find('/', start)) != std::string::npos; start = slash + 1) {
    std::string component = relative.substr(start, slash - start);
    int next =
        openat(folder.get(), component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      std::string at = escapedForLog(bundle + "/" + relative.substr(0, slash));
      if (errno == ENOENT) return common::ScopedFD();
      if (errno == ELOOP || errno == ENOTDIR) {
        return common::Problem{"cannot update " + escapedForLog(slot.path) + ": " + at +
                               " is not a folder (a symbolic link is not followed); nothing " +
                               "was written"};
      }
      return common::Problem{"cannot open " + at + ": " + std::strerror(errno)};
    }
    folder.reset(next);
  }
  name = relative.substr(start);
  return folder;
}

// The finding for `name` in `folder` (none: the folder is missing), or the
// line saying why the file cannot be examined.
common::Expected<Examined> examine(const Slot& slot, int folder, const std::string& name,
                                   const Stamp& installed) {
  struct stat status;
  if (folder < 0 || fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (folder < 0 || errno == ENOENT || errno == ENOTDIR) {
      return Examined{classify(slot, false, std::nullopt, std::nullopt, installed)};
    }
    return common::Problem{"cannot examine " + escapedForLog(slot.path) + ": " +
                           std::strerror(errno)};
  }
  if (S_ISLNK(status.st_mode)) {
    std::string target(4096, '\0');
    ssize_t n = readlinkat(folder, name.c_str(), target.data(), target.size());
    target.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return Examined{classify(slot, true, target, std::nullopt, installed)};
  }
  auto stamp = common::program_stamp::readStampAt(folder, name);
  if (!stamp) {
    return common::Problem{"cannot read " + escapedForLog(slot.path) + ": " +
                           stamp.error().description()};
  }
  // Only the permission bits: a set-user-ID or set-group-ID copy would,
  // replaced by root, become a program that runs as root.
  return Examined{classify(slot, true, std::nullopt, stamp.value(), installed),
                  status.st_mode & 0777};
}

std::optional<std::string> contentsOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// `bytes` put in place of `name` in `folder` with `mode`: a new file beside
// it (".<name>.<pid>.XXXXXX", never following a link), flushed, renamed over it.
common::Result<void> replaceIn(int folder, const std::string& name, std::string_view bytes,
                               mode_t mode) {
  auto made = temporaryFileIn(folder, name);
  if (!made) return made.error();
  auto& [temporary, fd] = made.value();
  std::optional<common::SystemError> error;
  if (fchmod(fd.get(), mode) != 0) {
    error = common::SystemError{"fchmod", errno};
  } else if (auto written = common::writeAll(fd.get(), bytes); !written) {
    error = written.error();
  } else if (fsync(fd.get()) != 0) {
    error = common::SystemError{"fsync", errno};
  } else if (renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
    error = common::SystemError{"rename", errno};
  }
  if (error) {
    (void)unlinkat(folder, temporary.c_str(), 0);
    return *error;
  }
  (void)fsync(folder);
  return {};
}

// The update of one bundle, as whoever runs it.
UpdateOutcome updateAsIs(const std::string& bundle, const std::vector<Slot>& slots) {
  UpdateOutcome outcome;
  for (const Slot& slot : slots) {
    auto installed = installedStamp(slot);
    if (!installed) {
      outcome.problems.push_back(installed.error().line);
      continue;
    }
    std::string name;
    auto folder = slotFolder(bundle, slot, name);
    if (!folder) {
      outcome.problems.push_back(folder.error().line);
      continue;
    }
    // What a killed update left beside the copy goes first.
    if (folder->isValid()) removeStaleTemporaryFilesIn(folder->get(), {name});
    auto examined = examine(slot, folder->get(), name, *installed);
    if (!examined) {
      outcome.problems.push_back(examined.error().line);
      continue;
    }
    const auto& [finding, mode] = *examined;
    if (finding.kind != Finding::Kind::older) {
      outcome.done.push_back(leftLine(slot, finding));
      continue;
    }
    auto bytes = contentsOf(slot.installed);
    if (!bytes) {
      outcome.problems.push_back("cannot read the installed " + slot.program + " " +
                                 escapedForLog(slot.installed));
      continue;
    }
    if (auto replaced = replaceIn(folder->get(), name, *bytes, mode); !replaced) {
      outcome.problems.push_back("cannot update " + escapedForLog(slot.path) + ": " +
                                 replaced.error().line());
      continue;
    }
    outcome.done.push_back(updatedLine(slot, finding));
  }
  return outcome;
}

// Takes on the file-system identity of the user `uid` for good (this
// process's), with their groups; the failed call, if any.
common::Result<void> becomeUser(uid_t uid, gid_t folderGroup) {
  gid_t gid = folderGroup;
  const passwd* user = getpwuid(uid);
  if (user) gid = user->pw_gid;
  if (user ? initgroups(user->pw_name, gid) != 0 : setgroups(0, nullptr) != 0) {
    return common::SystemError{user ? "initgroups" : "setgroups", errno};
  }
  if (setresgid(gid, gid, gid) != 0) return common::SystemError{"setresgid", errno};
  if (setresuid(uid, uid, uid) != 0) return common::SystemError{"setresuid", errno};
  return {};
}

// The update done in a child that runs as `uid`, so that the kernel checks
// every step as that user's own run; its lines come back through a pipe, each
// ended by a NUL and led by 'd' (done) or 'p' (a problem).
UpdateOutcome updateAsOwner(const std::string& bundle, const std::vector<Slot>& slots, uid_t uid,
                            gid_t gid) {
  UpdateOutcome outcome;
  std::string asOwner =
      escapedForLog(bundle) + ": cannot update as its owner (user " + std::to_string(uid) + "): ";
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    outcome.problems.push_back(asOwner + "pipe: " + std::strerror(errno));
    return outcome;
  }
  common::ScopedFD reading(ends[0]), writing(ends[1]);
  pid_t child = fork();
  if (child < 0) {
    outcome.problems.push_back(asOwner + "fork: " + std::strerror(errno));
    return outcome;
  }
  if (child == 0) {
    reading.reset();
    UpdateOutcome own;
    if (auto became = becomeUser(uid, gid); !became) {
      own.problems.push_back(asOwner + became.error().line());
    } else {
      own = updateAsIs(bundle, slots);
    }
    std::string message;
    for (const std::string& line : own.done) message += "d" + line + '\0';
    for (const std::string& line : own.problems) message += "p" + line + '\0';
    _exit(common::writeAll(writing.get(), message) ? 0 : 1);
  }
  writing.reset();
  std::string message;
  char buffer[4096];
  for (ssize_t n; (n = read(reading.get(), buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    message.append(buffer, static_cast<size_t>(n));
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  for (size_t start = 0, end; (end = message.find('\0', start)) != std::string::npos;
       start = end + 1) {
    std::string line = message.substr(start + 1, end - start - 1);
    (message[start] == 'd' ? outcome.done : outcome.problems).push_back(line);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    outcome.problems.push_back(asOwner + "the update ended before it said what it did");
  }
  return outcome;
}

}  // namespace

// The list is empty only when the bundle itself cannot be opened, which updateCopies relies on for
// its "no such bundle" problem. The main executable comes first, and the output lines follow that
// order.
std::vector<Slot> slotsOfBundle(const std::string& bundle, const InstalledPrograms& programs) {
  auto url = common::AbsolutePath::fromPath(bundle);
  std::vector<Slot> slots;
  auto client = common::Bundle::atURL(url);
  if (!client) return slots;
  slots.push_back({url.appending("Contents/MacOS/" + client->mainExecutableName()).path(),
                   "Brackwell", programs.launcher});
  if (auto appex = common::Bundle::atURL(url.appending("Contents/PlugIns/FinderSync.appex"))) {
    std::string name = appex->namedExecutable().value_or("Fernwatch");
    slots.push_back(
        {appex->url().appending("Contents/MacOS/" + name).path(), "Fernwatch", programs.extension});
  }
  return slots;
}

UpdateOutcome updateCopies(const std::string& bundle, const InstalledPrograms& programs) {
  auto slots = slotsOfBundle(bundle, programs);
  if (slots.empty()) return {{}, {escapedForLog(bundle) + ": no such bundle"}};
  std::string bundlePath = common::AbsolutePath::fromPath(bundle).path();
  // Root updating another user's bundle does it as that user: a file it
  // writes is theirs, and nothing they could not write themselves is written.
  struct stat owner;
  if (geteuid() == 0 && stat(bundlePath.c_str(), &owner) == 0 && owner.st_uid != 0) {
    return updateAsOwner(bundlePath, slots, owner.st_uid, owner.st_gid);
  }
  return updateAsIs(bundlePath, slots);
}

std::vector<std::string> findOldCopies(const std::string& bundle,
                                       const InstalledPrograms& programs) {
  std::vector<std::string> lines;
  std::string bundlePath = common::AbsolutePath::fromPath(bundle).path();
  for (const Slot& slot : slotsOfBundle(bundle, programs)) {
    auto installed = installedStamp(slot);
    if (!installed) continue;
    std::string name;
    auto folder = slotFolder(bundlePath, slot, name);
    if (!folder) continue;
    auto examined = examine(slot, folder->get(), name, *installed);
    if (examined && examined->finding.kind == Finding::Kind::older) {
      lines.push_back(oldCopyLine(bundle, slot, examined->finding));
    }
  }
  return lines;
}

}  // namespace registration::copies
