

/*
 * Reads one of the user's files under a size limit and words the lock messages, keeping a file
 * that is missing (an empty optional) apart from one that cannot be read (a Problem).
 */
#include "common/guarded_file.h"
#include "registration/user_files.h"

namespace registration {

using common::escapedForLog;
using common::GuardedRead;
using common::guardedReadFailure;
using common::readGuardedFile;

TextOrFailure readUserFile(const std::string& path) {
  GuardedRead read = readGuardedFile(path, kUserFileMaxBytes);
  switch (read.outcome) {
    case GuardedRead::Outcome::read:
      return std::optional<std::string>(std::move(read.bytes));
    case GuardedRead::Outcome::missing:
      return std::optional<std::string>();
    default:
      return common::Problem{"cannot read " + path + ": " + guardedReadFailure(read)};
  }
}

std::string lockWaitLine(const std::string& folder) {
  // kLockBound counts milliseconds, so the division gives whole seconds and drops a remainder:
  // 10000 would read as 10, 1500 as 1.
  return "bundle-register: waiting for the lock on " + escapedForLog(folder) +
         ", which another registration holds (giving up after " +
         std::to_string(kLockBound.count() / 1000) + " seconds)";
}

std::string lockFailure(const std::string& folder, const common::SystemError& error) {
  // ETIMEDOUT means the wait ran out; other errors are told in the system's words.
  return "cannot lock " + folder + ": " +
         (error.errnum == ETIMEDOUT
              ? "another registration has held it for " +
                    std::to_string(kLockBound.count() / 1000) + " seconds; nothing was changed"
              : error.description());
}

}  // namespace registration
