#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/guarded_file.h"
#include "common/scoped_fd.h"

namespace common {
namespace {

GuardedRead failed(GuardedRead::Outcome outcome, int error = 0) {
  GuardedRead result;
  result.outcome = outcome;
  result.error = error;
  return result;
}

}  // namespace

GuardedRead readGuardedFile(const std::string& path, size_t maxBytes,
                            const std::function<bool(int fd, size_t size)>& firstLook) {
  using Outcome = GuardedRead::Outcome;
  // A first look by path keeps anything but a regular file from being
  // opened at all: opening some devices does something. The descriptor's
  // own type, checked below, is what decides.
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    int error = errno;
    if (error == ENOENT || error == ENOTDIR) return failed(Outcome::missing, error);
    return failed(Outcome::unreadable, error);
  }
  if (S_ISDIR(st.st_mode)) return failed(Outcome::rejected, EISDIR);
  if (!S_ISREG(st.st_mode)) return failed(Outcome::rejected);

  ScopedFD file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) {
    int error = errno;
    if (error == ENOENT || error == ENOTDIR) return failed(Outcome::missing, error);
    // A socket cannot be opened at all: it is no file to read either.
    if (error == ENXIO) return failed(Outcome::rejected, error);
    return failed(Outcome::unreadable, error);
  }
  if (fstat(file.get(), &st) != 0) return failed(Outcome::unreadable, errno);
  if (S_ISDIR(st.st_mode)) return failed(Outcome::rejected, EISDIR);
  if (!S_ISREG(st.st_mode)) return failed(Outcome::rejected);
  if (st.st_size < 0 || static_cast<size_t>(st.st_size) > maxBytes) {
    return failed(Outcome::rejected, EFBIG);
  }
  if (firstLook && !firstLook(file.get(), static_cast<size_t>(st.st_size))) {
    return failed(Outcome::rejected, EBADMSG);
  }

  GuardedRead result;
  result.outcome = Outcome::read;
  result.mode = st.st_mode & 07777;
  // The size may change while it is read: read one byte past the cap at most.
  result.bytes.resize(static_cast<size_t>(st.st_size) + 1);
  size_t filled = 0;
  for (;;) {
    if (filled == result.bytes.size()) {
      if (filled > maxBytes) return failed(Outcome::rejected, EFBIG);
      result.bytes.resize(std::min(filled * 2 + 4096, maxBytes + 1));
    }
    ssize_t n = read(file.get(), result.bytes.data() + filled, result.bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(Outcome::unreadable, errno);
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  if (filled > maxBytes) return failed(Outcome::rejected, EFBIG);
  result.bytes.resize(filled);
  return result;
}

std::string guardedReadFailure(const GuardedRead& result) {
  if (result.error == 0) return "Not a regular file";
  return std::strerror(result.error);
}

}  // namespace common
