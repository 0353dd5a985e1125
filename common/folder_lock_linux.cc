#include <fcntl.h>
#include <sys/file.h>
#include <time.h>

#include <cerrno>

#include "common/file_writing.h"
#include "common/folder_lock.h"

namespace common {
namespace {

Result<ScopedFD> openFolder(const std::string& folder) {
  if (auto made = file_writing::makeFolders(folder); !made) return made.error();
  // A folder's own descriptor carries the lock: no lock file is left behind.
  ScopedFD fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.isValid()) return SystemError{"open", errno};
  return fd;
}

}  // namespace

Result<FolderLock> FolderLock::acquireWithin(const std::string& folder,
                                             std::chrono::milliseconds notice,
                                             std::chrono::milliseconds bound,
                                             const std::function<void()>& waiting) {
  auto fd = openFolder(folder);
  if (!fd) return fd.error();
  // flock has no timeout: the lock is tried at short intervals instead, on
  // the monotonic clock so that a change of the wall clock neither cuts the
  // wait short nor stretches it.
  constexpr std::chrono::milliseconds kInterval{20};
  auto start = std::chrono::steady_clock::now();
  bool told = false;
  while (flock(fd.value().get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return SystemError{"flock", errno};
    auto waited = std::chrono::steady_clock::now() - start;
    if (waited >= bound) return SystemError{"flock", ETIMEDOUT};
    if (!told && waited >= notice) {
      told = true;
      waiting();
    }
    timespec pause{0, std::chrono::nanoseconds(kInterval).count()};
    (void)nanosleep(&pause, nullptr);  // an interrupted pause only tries sooner
  }
  return FolderLock(std::move(fd.value()));
}

}  // namespace common
