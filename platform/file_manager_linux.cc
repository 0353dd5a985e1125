/*
 * Answers file questions from stat and access. Every stat failure, be it a dangling link or a
 * parent folder that may not be searched, reads as nothing there.
 */
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_manager.h"

namespace platform::file_manager {

bool fileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool fileExists(const std::string& path, bool& isDirectory) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    isDirectory = false;
    return false;
  }
  isDirectory = S_ISDIR(st.st_mode);
  return true;
}

bool isExecutableFile(const std::string& path) {
  struct stat st;
  // The regular-file test is needed because access grants X_OK on a searchable folder too.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return access(path.c_str(), X_OK) == 0;
}

}  // namespace platform::file_manager
