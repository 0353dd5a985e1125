// The user defaults on an existing file of any bytes: writing one key leaves
// a file that reads back with that key, keeps every earlier key, and keeps a
// file that it cannot merge aside, byte for byte. Something other than a
// regular file in its place (see kFileKindPrefix) is refused and left alone.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/guarded_file.h"
#include "common/property_list.h"
#include "common/user_defaults.h"

namespace {

constexpr std::string_view kKey = "FactoryLocator.cachedFactoryPath";
constexpr std::string_view kValue = "/picked/Zephrane.app";

std::string folder;

// One folder for the whole run, on tmpfs where there is one: every
// iteration renames and syncs a file.
void makeFolder() {
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/fuzz-user-defaults-XXXXXX";
  if (!mkdtemp(pattern.data())) std::abort();
  folder = pattern;
  setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
}

void emptyFolder() {
  DIR* dir = opendir(folder.c_str());
  if (!dir) std::abort();
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") std::remove((folder + "/" + name).c_str());
  }
  closedir(dir);
}

void removeFolder() {
  emptyFolder();
  rmdir(folder.c_str());
}

void writeFile(const std::string& path, std::string_view bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    std::abort();
  }
  close(fd);
}

// Every value stored under `key`: a dictionary read from a file may hold a
// key more than once.
std::vector<common::PlistValue> valuesOf(const common::PlistDict& dict, std::string_view key) {
  std::vector<common::PlistValue> values;
  for (const auto& entry : dict) {
    if (entry.key == key) values.push_back(entry.value);
  }
  return values;
}

bool sameAfterWriting(const common::PlistValue& was, const common::PlistValue& is);

bool sameDictionaries(const common::PlistDict& was, const common::PlistDict& is) {
  return was.size() == is.size() &&
         std::equal(was.begin(), was.end(), is.begin(), [](const auto& a, const auto& b) {
           return a.key == b.key && sameAfterWriting(a.value, b.value);
         });
}

// Whether `is`, read from the XML that the defaults wrote, holds what `was`
// held. A binary-only UID is written in its XML form, a dictionary holding
// "CF$UID"; XML keeps a date in whole seconds.
bool sameAfterWriting(const common::PlistValue& was, const common::PlistValue& is) {
  if (was == is) return true;
  auto* wasDate = std::get_if<common::PlistDate>(&was.value);
  auto* isDate = std::get_if<common::PlistDate>(&is.value);
  if (wasDate && isDate) return std::trunc(wasDate->seconds) == std::trunc(isDate->seconds);
  if (auto* dict = is.asDict(); dict && std::holds_alternative<common::PlistNumber>(was.value)) {
    return dict->size() == 1 && (*dict)[0].key == "CF$UID" && (*dict)[0].value == was;
  }
  if (was.asDict() && is.asDict()) return sameDictionaries(*was.asDict(), *is.asDict());
  if (was.asArray() && is.asArray()) {
    const auto& a = *was.asArray();
    const auto& b = *is.asArray();
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameAfterWriting);
  }
  return false;
}

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An input "\0kind:" followed by "fifo", "directory" or "zero" puts that
// kind of file in the defaults' place instead of the bytes; none is a file
// the defaults read, so saving fails at once and leaves it as it was.
constexpr std::string_view kFileKindPrefix("\0kind:", 6);

std::optional<mode_t> placeFileOfKind(const std::string& path, std::string_view kind) {
  if (kind == "fifo") {
    if (mkfifo(path.c_str(), 0600) != 0) std::abort();
    return S_IFIFO;
  }
  if (kind == "directory") {
    if (mkdir(path.c_str(), 0700) != 0) std::abort();
    return S_IFDIR;
  }
  if (kind == "zero") {
    if (symlink("/dev/zero", path.c_str()) != 0) std::abort();
    return S_IFLNK;
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Each malformed file is reported in a line on standard error; libFuzzer
  // closes it for the target and keeps its own reports on a copy.
  static std::vector<char*> arguments(*argv, *argv + *argc);
  static char closeStandardError[] = "-close_fd_mask=2";
  arguments.insert(arguments.begin() + 1, closeStandardError);
  arguments.push_back(nullptr);
  *argc = static_cast<int>(arguments.size() - 1);
  *argv = arguments.data();
  makeFolder();
  std::atexit(removeFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view before(reinterpret_cast<const char*>(data), size);
  emptyFolder();
  common::UserDefaults defaults("fuzz");
  if (before.starts_with(kFileKindPrefix)) {
    if (auto type = placeFileOfKind(defaults.path(), before.substr(kFileKindPrefix.size()))) {
      struct stat st;
      if (defaults.setString(kValue, kKey) || lstat(defaults.path().c_str(), &st) != 0 ||
          (st.st_mode & S_IFMT) != *type) {
        std::abort();
      }
      return 0;
    }
  }
  writeFile(defaults.path(), before);

  // Only a file over the reader's cap is refused; any other is saved.
  if (!defaults.setString(kValue, kKey)) {
    if (before.size() > common::kGuardedFileMaxBytes) return 0;
    std::abort();
  }

  auto after = common::readPropertyListFile(defaults.path());
  if (!after || !after->asDict()) std::abort();
  // The key is there once, with the new value, whichever entry a reader takes.
  auto stored = valuesOf(*after->asDict(), kKey);
  if (stored.size() != 1 || !(stored[0] == common::PlistValue{std::string(kValue)})) {
    std::abort();
  }

  auto aside = readFile(defaults.path() + ".malformed");
  if (aside) {
    if (*aside != before) std::abort();  // the earlier file survives whole
    return 0;
  }
  if (before.empty()) return 0;
  // Merged: what was there reads as a dictionary, and every other key of
  // it is still there with its value.
  auto earlier = common::parsePropertyList(before);
  if (!earlier || !earlier->asDict()) std::abort();
  common::PlistDict was, is;
  for (const auto& entry : *earlier->asDict()) {
    if (entry.key != kKey) was.push_back(entry);
  }
  for (const auto& entry : *after->asDict()) {
    if (entry.key != kKey) is.push_back(entry);
  }
  if (!sameDictionaries(was, is)) std::abort();
  return 0;
}
