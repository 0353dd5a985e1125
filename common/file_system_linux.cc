/*
 * Answers questions about paths by asking the system anew on each call; nothing is cached. Any
 * failure of stat, a denied search permission as much as a missing file, reads as "does not
 * exist".
 */
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "common/file_system.h"

namespace common::file_system {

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

bool isDirectory(const std::string& path) {
  bool directory = false;
  return fileExists(path, directory) && directory;
}

bool isExecutableFile(const std::string& path) {
  struct stat st;
  // The type is tested first because access with X_OK also succeeds on a folder that may be
  // searched.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return access(path.c_str(), X_OK) == 0;
}

std::string canonicalPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::string homeDirectory() {
  // Read afresh on every call (GLib's g_get_home_dir keeps the first answer).
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  // The returned string is a copy, which matters because getpwuid hands out storage that a later
  // call may overwrite.
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

}  // namespace common::file_system
