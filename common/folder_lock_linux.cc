#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "common/file_writing.h"
#include "common/folder_lock.h"

namespace platform {

Result<FolderLock> FolderLock::acquire(const std::string& folder) {
  if (auto made = file_writing::makeFolders(folder); !made) return made.error();
  // A folder's own descriptor carries the lock: no lock file is left behind.
  ScopedFD fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.isValid()) return SystemError{"open", errno};
  while (flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return SystemError{"flock", errno};
  }
  return FolderLock(std::move(fd));
}

}  // namespace platform
