/*
 * Makes folders and replaces files through a temporary neighbour, returning the failed system call
 * as a SystemError. replaceThroughLinks combines the other functions: it resolves the links, takes
 * over the existing file's mode, makes the folder and then replaces the target.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/file_writing.h"
#include "common/scoped_fd.h"
#include "common/write_all.h"

namespace common::file_writing {

Result<void> makeFolders(const std::string& folder, mode_t mode) {
  // Starting at 1 skips the leading '/': "/a/b" makes "/a", then "/a/b", where npos takes the
  // whole string and ends the loop.
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    std::string prefix = folder.substr(0, slash);
    if (mkdir(prefix.c_str(), mode) == 0) {
      // The mode as asked, whatever the umask.
      if (chmod(prefix.c_str(), mode) != 0) return SystemError{"chmod", errno};
    } else if (errno != EEXIST) {
      return SystemError{"mkdir", errno};
    }
    if (slash == std::string::npos) return {};
  }
}

Result<void> replaceAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
  // Shares the target's folder because rename cannot cross file systems.
  std::string temporary = path + ".XXXXXX";
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return SystemError{"mkostemp", errno};
  std::optional<SystemError> error;
  if (fchmod(fd, mode) != 0) {
    error = SystemError{"fchmod", errno};
  } else if (Result<void> written = writeAll(fd, bytes); !written) {
    // The sync comes before the rename; otherwise a crash could leave the new name with incomplete
    // contents.
    error = written.error();
  } else if (fsync(fd) != 0) {
    error = SystemError{"fsync", errno};
  }
  // Runs on every path, but an earlier error takes precedence.
  if (close(fd) != 0 && !error) error = SystemError{"close", errno};
  if (!error && rename(temporary.c_str(), path.c_str()) != 0) error = SystemError{"rename", errno};
  if (error) {
    // The failure reported is the write's; a leftover temporary file is harmless.
    (void)unlink(temporary.c_str());
    return *error;
  }
  // The rename itself reaches the disk with the folder.
  std::string folder = path.substr(0, path.rfind('/'));
  if (ScopedFD dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir.isValid()) {
    // The file is written and renamed: a folder that cannot be synced changes neither.
    (void)fsync(dir.get());
  }
  return {};
}

std::string linkTarget(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    // The spare byte reveals a link that grew after lstat: a filled buffer may be truncated and is
    // rejected. Some links, as in /proc, report size 0, hence 4096.
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    ssize_t n = readlink(current.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<size_t>(n) >= target.size()) return current;
    target.resize(static_cast<size_t>(n));
    if (target.empty()) return current;
    // A relative target counts from the link's folder: "/a/b" naming "c" gives "/a/c".
    if (target[0] != '/') target = current.substr(0, current.rfind('/') + 1) + target;
    current = target;
  }
  return current;
}

Result<void> replaceThroughLinks(const std::string& path, std::string_view bytes, mode_t mode) {
  std::string target = linkTarget(path);
  // The mask drops the file type and keeps the permission bits.
  if (struct stat st; stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
  std::string folder = target.substr(0, target.rfind('/'));
  // Empty for a file directly under "/", where there is no folder to make.
  if (!folder.empty()) {
    if (auto made = makeFolders(folder); !made) return made.error();
  }
  return replaceAtomically(target, bytes, mode);
}

}  // namespace common::file_writing
