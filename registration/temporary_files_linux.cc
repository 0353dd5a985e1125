/*
 * Makes temporary files whose names carry the process id, and clears away those left behind.
 * Creation and cleanup are tied only by the name: one side builds it, the other parses it back
 * into target and pid, so the two must change together. Cleanup goes through a folder's entries,
 * keeps to names that parse and whose target is on the folder's list, and removes a regular file
 * once it is too old or its process is gone. Work inside a folder goes through its open
 * descriptor, not its path.
 */
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "common/owned.h"
#include "common/scoped_fd.h"
#include "registration/temporary_files.h"

namespace registration {

namespace {

// Both the source of random characters and the test for them, so a generated suffix is recognised
// again by isSuffix.
constexpr std::string_view kLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool isSuffix(std::string_view text) {
  if (text.size() != 6) return false;
  for (char c : text) {
    if (kLetters.find(c) == std::string_view::npos) return false;
  }
  return true;
}

bool writes(const WrittenFolder& folder, const std::string& name) {
  for (const std::string& each : folder.names) {
    // The size test keeps a bare ".desktop" from matching the pattern ".desktop"; "a.desktop" does
    // match.
    if (each.starts_with('.') ? name.size() > each.size() && name.ends_with(each) : name == each) {
      return true;
    }
  }
  return false;
}

// Signal 0 delivers nothing and only checks the process. Failing with EPERM means it exists under
// another user, so only ESRCH counts as ended.
bool hasEnded(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

std::string temporaryNameFor(std::string_view target, pid_t pid) {
  return "." + std::string(target) + "." + std::to_string(pid) + ".XXXXXX";
}

std::optional<TemporaryName> parseTemporaryName(std::string_view fileName) {
  // Nine is the shortest possible name: a dot, one character, a dot and the six letters.
  if (fileName.size() < 9 || fileName[0] != '.' || fileName[fileName.size() - 7] != '.' ||
      !isSuffix(fileName.substr(fileName.size() - 6))) {
    return std::nullopt;
  }
  std::string_view rest = fileName.substr(1, fileName.size() - 8);
  // ".<name>.<pid>" when the last part is a pid, else the earlier ".<name>".
  size_t dot = rest.rfind('.');
  // At most nine digits pass, so the number fits pid_t and stol cannot overflow; barring a leading
  // zero also rules out pid 0, which kill would take as the caller's own process group. For
  // ".mimeapps.list.4242.Ab3dE9", rest is "mimeapps.list.4242", giving target "mimeapps.list" and
  // pid 4242. Without the number, "list" is no pid and the whole rest is the target.
  if (dot != std::string_view::npos && dot > 0 && dot + 1 < rest.size() && dot + 11 > rest.size() &&
      rest[dot + 1] != '0' &&
      rest.substr(dot + 1).find_first_not_of("0123456789") == std::string_view::npos) {
    return TemporaryName{std::string(rest.substr(0, dot)),
                         static_cast<pid_t>(std::stol(std::string(rest.substr(dot + 1))))};
  }
  if (rest.empty()) return std::nullopt;
  return TemporaryName{std::string(rest), std::nullopt};
}

common::Result<std::pair<std::string, common::ScopedFD>> temporaryFileIn(int folder,
                                                                         std::string_view name) {
  std::string temporary = temporaryNameFor(name, getpid());
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    // GRND_NONBLOCK fails instead of waiting when the system has no randomness ready yet; the
    // bytes then come from the clock.
    if (getrandom(random, sizeof random, GRND_NONBLOCK) != sizeof random) {
      auto seed = static_cast<unsigned long>(std::time(nullptr)) * 2654435761u + attempt;
      for (unsigned char& byte : random) byte = static_cast<unsigned char>(seed >>= 5);
    }
    for (size_t i = 0; i < 6; ++i) {
      // Overwrites the six X's in place, so the length stays the same on each attempt; byte 200
      // gives index 14, the letter "O".
      temporary[temporary.size() - 6 + i] = kLetters[random[i] % kLetters.size()];
    }
    int fd = openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0600);
    if (fd >= 0) return std::pair{temporary, common::ScopedFD(fd)};
    // Only a name already taken is worth another try; any other error would meet the next name
    // too.
    if (errno != EEXIST) return common::SystemError{"open", errno};
  }
  return common::SystemError{"open", EEXIST};
}

void removeStaleTemporaryFilesIn(int folder, const std::vector<std::string>& names,
                                 long maxAgeSeconds) {
  // A descriptor of its own: closedir closes what it reads from.
  common::ScopedFD own(fcntl(folder, F_DUPFD_CLOEXEC, 0));
  // The stream owns the descriptor only once fdopendir succeeds, so it is released after the check
  // below; on failure the ScopedFD still closes it.
  common::Owned<DIR, closedir> dir(own.isValid() ? fdopendir(own.get()) : nullptr);
  if (!dir) return;
  (void)own.release();
  time_t now = std::time(nullptr);
  WrittenFolder written{"", names};
  while (dirent* entry = readdir(dir.get())) {
    auto name = parseTemporaryName(entry->d_name);
    if (!name || !writes(written, name->target)) continue;
    struct stat st;
    // A link is judged as itself, so it is skipped even when it leads to a regular file.
    if (fstatat(dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode)) {
      continue;
    }
    // Either reason is enough: a name without a pid goes by age alone, and a file past the limit
    // goes even if its process still runs. At the default, a file exactly 60 seconds old is not
    // yet too old.
    if (now - st.st_mtime > maxAgeSeconds || (name->pid && hasEnded(*name->pid))) {
      (void)unlinkat(dirfd(dir.get()), entry->d_name, 0);
    }
  }
}

void removeStaleTemporaryFiles(const std::vector<WrittenFolder>& folders, long maxAgeSeconds) {
  for (const WrittenFolder& folder : folders) {
    common::ScopedFD fd(open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // One folder that is missing or cannot be opened does not stop the others.
    if (!fd.isValid()) continue;
    removeStaleTemporaryFilesIn(fd.get(), folder.names, maxAgeSeconds);
  }
}

}  // namespace registration
