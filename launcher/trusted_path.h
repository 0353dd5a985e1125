#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Whether a program that a desktop entry points the launcher to may be run:
// no one but the user and root can have put it, or anything on the way to
// it, where it is.

namespace launcher::trusted_path {

/// One object met on the way to a program, as lstat(2) gives it.
struct Step {
  uid_t owner = 0;
  mode_t mode = 0;  // type and permission bits
  /// Whether it is one of the program's own folders (its bundle and the
  /// folders below it) or the program itself, where no sticky folder is
  /// good enough.
  bool own = false;
};

/// Whether `step` leaves the way in the hands of `user` and root: owned by
/// one of them and, unless it is a symbolic link, not writable by group or
/// others, except for a sticky folder on the way (such as /tmp), in which
/// only an entry's owner may rename or delete it.
bool trustedStep(const Step& step, uid_t user);

/// Whether the way to `program`, which lies below `bundle`, is in the hands
/// of this process's user and root: each component of the path from "/",
/// symbolic links followed as the kernel follows them, passes trustedStep,
/// and so do the bundle, each folder from it to the program and the program.
bool trusted(const std::string& bundle, const std::string& program);

}  // namespace launcher::trusted_path
