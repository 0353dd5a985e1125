#include <fcntl.h>
#include <plist/plist.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "common/expected.h"
#include "common/file_system.h"
#include "common/file_writing.h"
#include "common/guarded_file.h"
#include "common/log.h"
#include "common/plist_node.h"
#include "common/property_list.h"
#include "common/scoped_fd.h"
#include "common/user_defaults.h"
#include "common/xdg_folders.h"

namespace common {
namespace {

void report(const std::string& line) { writeToStandardError(escapedForLog(line) + "\n"); }

std::string failure(std::string_view what, const std::string& path, int error) {
  return "User defaults: could not " + std::string(what) + " " + path + ": " + std::strerror(error);
}

std::string configFolder() { return xdg::configHome(); }

// mkdir -p; what stands at `folder` must be a folder.
Result<void> makeFolder(const std::string& folder) {
  if (auto made = file_writing::makeFolders(folder); !made) return made;
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) return SystemError{"stat", errno};
  if (!S_ISDIR(st.st_mode)) return SystemError{"stat", ENOTDIR};
  return {};
}

struct Existing {
  bool present = false;
  mode_t mode = 0600;
  std::string bytes;
};

// The current file, or why it cannot be read: it is there but unreadable,
// or not a file this reader takes (a FIFO, a device, a folder, one too
// large), which is left alone just the same.
Expected<Existing> readExisting(const std::string& path) {
  GuardedRead file = readGuardedFile(path);
  switch (file.outcome) {
    case GuardedRead::Outcome::missing:
      return Existing{};
    case GuardedRead::Outcome::unreadable:
    case GuardedRead::Outcome::rejected:
      return Problem{guardedReadFailure(file)};
    case GuardedRead::Outcome::read:
      break;
  }
  return Existing{true, file.mode, std::move(file.bytes)};
}

// An exclusive advisory lock on a file beside the defaults, held by its
// owner from the read to the rename: concurrent saves then merge in turn
// instead of each writing back what it read before the others' keys.
class SaveLock {
 public:
  /// Waits until the lock on the file at `path` (made when missing) is held.
  static Result<SaveLock> take(const std::string& path) {
    ScopedFD fd(open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!fd.isValid()) return SystemError{"open", errno};
    while (flock(fd.get(), LOCK_EX) != 0) {
      if (errno != EINTR) return SystemError{"flock", errno};
    }
    return SaveLock(std::move(fd));
  }

 private:
  explicit SaveLock(ScopedFD fd) : fd_(std::move(fd)) {}
  ScopedFD fd_;  // closing releases the lock
};

// Whether the XML form of `node` reads back as the same values. A binary
// file can hold what XML cannot: a date beyond the years that the XML
// writer formats (it writes an empty date), or a key twice in one
// dictionary (read back, one of them is gone).
bool survivesXML(plist_t node) {
  auto xml = xmlOf(node);
  if (!xml || xml->empty()) return false;
  plist_t raw = nullptr;
  plist_from_xml(xml->data(), static_cast<uint32_t>(xml->size()), &raw);
  PlistNode again(raw);
  return again && xmlOf(again.get()) == xml;
}

// The file's dictionary, when it can be carried over whole. Only what this
// system's property-list reader reads as a dictionary counts: libplist
// alone also takes a text holding a NUL byte, which it would write back cut
// short or overwritten, leaving a file that no longer reads.
PlistNode parseDictionary(const std::string& bytes) {
  auto value = parsePropertyList(bytes);
  if (!value || !value->asDict()) return nullptr;
  plist_t raw = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &raw);
  PlistNode node(raw);
  if (!node || plist_get_node_type(node.get()) != PLIST_DICT || !survivesXML(node.get())) {
    return nullptr;
  }
  return node;
}

// Gives the malformed file a second name that no file has yet; the first
// name is replaced later by the new file, so the old bytes stay whole.
// After 100 names taken, the last one's EEXIST is the failure.
Result<std::string> keepAside(const std::string& path) {
  for (int n = 1;; ++n) {
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) about
    // a character literal added to a temporary string.
    std::string aside = path + ".malformed";
    if (n > 1) aside.append("-").append(std::to_string(n));
    if (link(path.c_str(), aside.c_str()) == 0) return aside;
    if (errno != EEXIST || n == 100) return SystemError{"link", errno};
  }
}

// Whether the bundle identifier can name a file of the config folder and
// nothing else: a "/" or a ".." would lead out of it.
bool isSingleFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

}  // namespace

UserDefaults::UserDefaults(std::string_view bundleIdentifier)
    : folder_(configFolder()), bundleIdentifier_(bundleIdentifier) {
  if (isSingleFileName(bundleIdentifier)) path_ = folder_ + "/" + bundleIdentifier_ + ".plist";
}

bool UserDefaults::setString(std::string_view value, std::string_view key) const {
  if (path_.empty()) {
    report("User defaults: the bundle identifier \"" + bundleIdentifier_ +
           "\" is not a file name; nothing saved");
    return false;
  }
  if (auto made = makeFolder(folder_); !made) {
    report(failure("make the folder", folder_, made.error().errnum));
    return false;
  }
  std::string lockPath = path_ + ".lock";
  Result<SaveLock> lock = SaveLock::take(lockPath);
  if (!lock) {
    report(failure("lock", lockPath, lock.error().errnum));
    return false;
  }
  Expected<Existing> read = readExisting(path_);
  if (!read) {
    report("User defaults: could not read " + path_ + ": " + read.error().line);
    return false;
  }
  const Existing& existing = *read;

  PlistNode root;
  if (!existing.bytes.empty()) {
    root = parseDictionary(existing.bytes);
    if (!root) {
      Result<std::string> aside = keepAside(path_);
      if (!aside) {
        report(failure("keep aside the malformed", path_, aside.error().errnum));
        return false;
      }
      report("User defaults: " + path_ + " is not a property-list dictionary; kept it as " +
             aside.value());
    }
  }
  if (!root) root.reset(plist_new_dict());

  plist_dict_set_item(root.get(), std::string(key).c_str(),
                      plist_new_string(std::string(value).c_str()));
  auto xml = xmlOf(root.get());
  if (!xml) {
    report(failure("encode", path_, EINVAL));
    return false;
  }
  if (auto written =
          file_writing::replaceAtomically(path_, *xml, existing.present ? existing.mode : 0600);
      !written) {
    report(failure("write", path_, written.error().errnum));
    return false;
  }
  return true;
}

}  // namespace common
