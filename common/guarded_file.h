#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

namespace common {

/// The most bytes that a file this system reads from a place it does not
/// own (an Info.plist, the user defaults) may hold. Real ones are far
/// smaller: an Info.plist is a few kilobytes, a few hundred for the largest
/// (hundreds of document types), and the defaults hold one path. The cap
/// also bounds the parse: libplist fills a dictionary in quadratic time, so
/// 1 MiB of keys costs it about 0.2 s here, 4 MiB about 2 s.
inline constexpr size_t kGuardedFileMaxBytes = size_t{1} << 20;

/// What reading a file from outside gave.
struct GuardedRead {
  enum class Outcome {
    read,        // `bytes` holds the whole file
    missing,     // nothing at the path (ENOENT, ENOTDIR)
    unreadable,  // there but not readable: `error` holds the errno
    rejected,    // not a regular file, or larger than the cap
  };
  Outcome outcome = Outcome::missing;
  /// Unreadable: the errno. Rejected: EISDIR for a folder, EFBIG for a file
  /// over the cap, EBADMSG for one that the caller's first look refused,
  /// 0 (ENXIO for a socket swapped in after the first look) for any other
  /// kind of file.
  int error = 0;
  std::string bytes;
  mode_t mode = 0;  // the file's permission bits, when read
};

/// Reads the file at `path` whole, when it is a regular file of at most
/// `maxBytes` bytes. A symbolic link is followed; what it leads to is what
/// counts. Anything but a regular file is refused before it is opened, and
/// opening never blocks (a FIFO swapped in meanwhile) nor makes a terminal
/// the controlling one; the type and size are checked again on the opened
/// descriptor, so the file tested is the file read.
/// `firstLook`, when given, sees the opened file (its descriptor and size)
/// before it is read, and refuses it by answering false: a file that can be
/// judged from a part is then never read whole.
GuardedRead readGuardedFile(const std::string& path, size_t maxBytes = kGuardedFileMaxBytes,
                            const std::function<bool(int fd, size_t size)>& firstLook = {});

/// Why a read that was not `read` failed, for an error line: the errno's
/// text, or "Not a regular file".
std::string guardedReadFailure(const GuardedRead& result);

}  // namespace common
