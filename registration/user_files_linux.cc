#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/file_system.h"
#include "common/xdg_folders.h"
#include "common/file_writing.h"
#include "common/guarded_file.h"
#include "registration/user_files.h"

namespace platform::registration {

TextOrFailure readUserFile(const std::string& path) {
  GuardedRead read = readGuardedFile(path, kUserFileMaxBytes);
  switch (read.outcome) {
    case GuardedRead::Outcome::read:
      return std::optional<std::string>(std::move(read.bytes));
    case GuardedRead::Outcome::missing:
      return std::optional<std::string>();
    default:
      return "cannot read " + path + ": " + guardedReadFailure(read);
  }
}

bool changesAnything(const FileChange& change) {
  struct stat st;
  bool present = lstat(change.path.c_str(), &st) == 0;
  if (!change.contents) return present;
  auto read = readUserFile(change.path);
  const auto* text = std::get_if<std::optional<std::string>>(&read);
  return !text || *text != change.contents;
}

Problems applyChanges(const std::vector<FileChange>& changes) {
  for (const FileChange& change : changes) {
    struct stat st;
    bool isLink = lstat(change.path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    if (change.contents || isLink) {
      auto written =
          file_writing::replaceThroughLinks(change.path, change.contents.value_or(""), change.mode);
      if (!written) {
        return Problems::of("cannot write " + change.path + ": " + written.error().description());
      }
    } else if (unlink(change.path.c_str()) != 0 && errno != ENOENT) {
      return Problems::of("cannot remove " + change.path + ": " + std::strerror(errno));
    }
  }
  return {};
}

std::string lockFolder() { return xdg::configHome(); }

}  // namespace platform::registration
