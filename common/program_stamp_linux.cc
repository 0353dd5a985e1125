#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/program_stamp.h"
#include "common/scoped_fd.h"

namespace common::program_stamp {

Result<std::optional<Stamp>> readStamp(const std::string& path) {
  return readStampAt(AT_FDCWD, path);
}

Result<std::optional<Stamp>> readStampAt(int folder, const std::string& name) {
  // Without blocking: a FIFO put in a program's place must not hold us up.
  ScopedFD fd(openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.isValid()) return SystemError{"open", errno};
  struct stat status;
  if (fstat(fd.get(), &status) != 0) return SystemError{"fstat", errno};
  if (!S_ISREG(status.st_mode)) return std::optional<Stamp>{};
  int descriptor = fd.get();
  return stampOfELF(
      [](void* context, uint64_t offset, size_t size) {
        std::string bytes(size, '\0');
        ssize_t n =
            pread(*static_cast<int*>(context), bytes.data(), size, static_cast<off_t>(offset));
        bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return bytes;
      },
      &descriptor);
}

}  // namespace common::program_stamp
