/*
 * Finds an installed application by its bundle identifier. Each candidate's Info.plist bytes are
 * scanned first, and a bundle is opened and its identifier compared only if the scan cannot rule
 * it out. The first match ends the search, so a copy in the home folder wins over one in
 * /Applications.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "platform/bundle.h"
#include "platform/file_manager.h"
#include "platform/info_plist_prefilter.h"
#include "platform/workspace.h"

namespace platform::workspace {
namespace {

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  // The sizes are compared first because std::equal reads as many characters from b as a has. Only
  // ASCII letters are folded.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

std::vector<std::string> appNames(const std::string& folder) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) return names;
  while (const dirent* entry = readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name.size() > 4 && name.substr(name.size() - 4) == ".app") names.emplace_back(name);
  }
  // readdir gives no fixed order; sorting makes the choice between two matching bundles
  // repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

// Whether the bundle's Info.plist may hold `identifier`, from its bytes:
// most bundles of a folder are passed over without a full parse. Anything
// but a plain file of sensible size is left to the full read to judge.
bool infoPlistMayHold(const FileURL& bundle, std::string_view identifier) {
  constexpr off_t kMostBytesScanned = 4 << 20;
  std::string path = bundle.appending("Contents/Info.plist").path();
  // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO, which the fstat
  // check then turns away.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return true;
  std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { close(*f); });
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMostBytesScanned) return true;
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    // An error, or an early end because the file shrank, leaves the question open, so the answer
    // is true.
    if (n <= 0) return true;
    got += static_cast<size_t>(n);
  }
  return propertyListMayHoldText(bytes, identifier);
}

}  // namespace

std::vector<FileURL> applicationFolders() {
  return {FileURL::fromPath(file_manager::homeDirectory()).appending("Applications"),
          FileURL::fromPath("/Applications")};
}

std::optional<FileURL> urlForApplicationWithBundleIdentifier(std::string_view identifier) {
  for (const FileURL& folder : applicationFolders()) {
    for (const std::string& name : appNames(folder.path())) {
      FileURL candidate = folder.appending(name);
      // Only false decides anything here; true merely leads on to the full read.
      if (!infoPlistMayHold(candidate, identifier)) continue;
      auto bundle = Bundle::atURL(candidate);
      if (!bundle) continue;
      auto found = bundle->bundleIdentifier();
      if (found && equalIgnoringCase(*found, identifier)) return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace platform::workspace
