/*
 * Finds the executables of a bundle that should be copies of installed programs, and either
 * reports or replaces the old ones. Both entry points take the same path: slotsOfBundle lists the
 * slots, installedStamp reads what to compare with, and examine looks at the file and lets
 * classify judge it. Only Kind::older leads to a write or a report line. Slots are handled
 * independently, so trouble with one does not stop the other.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/bundle.h"
#include "common/expected.h"
#include "common/file_writing.h"
#include "common/log.h"
#include "registration/copies.h"

namespace registration::copies {
namespace {

using common::escapedForLog;
using common::program_stamp::Stamp;

// The mode is set only for a file that is not a link and whose stamp could be read. That covers
// every older copy, the one case in which updateCopies uses it.
struct Examined {
  Finding finding;
  mode_t mode = 0;
};

// The installed program's stamp, or the line saying why there is none.
common::Expected<Stamp> installedStamp(const Slot& slot) {
  // The result has two layers: an error means the file could not be read, and an empty value means
  // it was read but holds no stamp. Each gets its own problem line.
  auto stamp = common::program_stamp::readStamp(slot.installed);
  if (!stamp) {
    return common::Problem{"cannot read the installed " + slot.program + " " +
                           escapedForLog(slot.installed) + ": " + stamp.error().description()};
  }
  if (!stamp.value() || stamp.value()->program != slot.program) {
    return common::Problem{"the installed " + slot.program + " " + escapedForLog(slot.installed) +
                           " carries no stamp of " + slot.program};
  }
  return *stamp.value();
}

// The finding for one slot, or the line saying why the file cannot be examined.
common::Expected<Examined> examine(const Slot& slot, const Stamp& installed) {
  struct stat status;
  // lstat looks at the link itself; stat would follow it, and a link to the installed program
  // would pass for a copy.
  if (lstat(slot.path.c_str(), &status) != 0) {
    // A missing file or parent folder is a finding, not a problem: updateCopies prints it among
    // the ordinary lines.
    if (errno == ENOENT || errno == ENOTDIR) {
      return Examined{classify(slot, false, std::nullopt, std::nullopt, installed)};
    }
    return common::Problem{"cannot examine " + escapedForLog(slot.path) + ": " +
                           std::strerror(errno)};
  }
  if (S_ISLNK(status.st_mode)) {
    std::string target(4096, '\0');
    ssize_t n = readlink(slot.path.c_str(), target.data(), target.size());
    // If readlink fails the target becomes empty, but it is still passed as present, so the slot
    // remains a link and is not replaced.
    target.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return Examined{classify(slot, true, target, std::nullopt, installed)};
  }
  auto stamp = common::program_stamp::readStamp(slot.path);
  if (!stamp) {
    return common::Problem{"cannot read " + escapedForLog(slot.path) + ": " +
                           stamp.error().description()};
  }
  // The mask drops the file type and keeps the permission bits with set-user-ID, set-group-ID and
  // sticky, for the replacement to take over.
  return Examined{classify(slot, true, std::nullopt, stamp.value(), installed),
                  status.st_mode & 07777};
}

std::optional<std::string> contentsOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

// The list is empty only when the bundle itself cannot be opened, which updateCopies relies on for
// its "no such bundle" problem. The main executable comes first, and the output lines follow that
// order.
std::vector<Slot> slotsOfBundle(const std::string& bundle, const InstalledPrograms& programs) {
  auto url = common::AbsolutePath::fromPath(bundle);
  std::vector<Slot> slots;
  auto client = common::Bundle::atURL(url);
  if (!client) return slots;
  slots.push_back({url.appending("Contents/MacOS/" + client->mainExecutableName()).path(),
                   "Brackwell", programs.launcher});
  if (auto appex = common::Bundle::atURL(url.appending("Contents/PlugIns/FinderSync.appex"))) {
    std::string name = appex->namedExecutable().value_or("Fernwatch");
    slots.push_back(
        {appex->url().appending("Contents/MacOS/" + name).path(), "Fernwatch", programs.extension});
  }
  return slots;
}

// Each slot adds exactly one line, to done or to problems. With an old main executable and a
// linked extension, done gets an "updated from" line and then a "left as it is" line.
UpdateOutcome updateCopies(const std::string& bundle, const InstalledPrograms& programs) {
  UpdateOutcome outcome;
  auto slots = slotsOfBundle(bundle, programs);
  if (slots.empty()) {
    outcome.problems.push_back(escapedForLog(bundle) + ": no such bundle");
    return outcome;
  }
  for (const Slot& slot : slots) {
    auto installed = installedStamp(slot);
    if (!installed) {
      outcome.problems.push_back(installed.error().line);
      continue;
    }
    auto examined = examine(slot, *installed);
    if (!examined) {
      outcome.problems.push_back(examined.error().line);
      continue;
    }
    const auto& [finding, mode] = *examined;
    if (finding.kind != Finding::Kind::older) {
      outcome.done.push_back(leftLine(slot, finding));
      continue;
    }
    // The installed program is read in full only now, once a copy is known to be older.
    auto bytes = contentsOf(slot.installed);
    if (!bytes) {
      outcome.problems.push_back("cannot read the installed " + slot.program + " " +
                                 escapedForLog(slot.installed));
      continue;
    }
    auto replaced = common::file_writing::replaceAtomically(slot.path, *bytes, mode);
    if (!replaced) {
      outcome.problems.push_back("cannot update " + escapedForLog(slot.path) + ": " +
                                 replaced.error().line());
      continue;
    }
    outcome.done.push_back(updatedLine(slot, finding));
  }
  return outcome;
}

// A slot whose installed program or own file cannot be examined is skipped without a line here;
// updateCopies reports the same case as a problem.
std::vector<std::string> findOldCopies(const std::string& bundle,
                                       const InstalledPrograms& programs) {
  std::vector<std::string> lines;
  for (const Slot& slot : slotsOfBundle(bundle, programs)) {
    auto installed = installedStamp(slot);
    if (!installed) continue;
    auto examined = examine(slot, *installed);
    if (examined && examined->finding.kind == Finding::Kind::older) {
      lines.push_back(oldCopyLine(bundle, slot, examined->finding));
    }
  }
  return lines;
}

}  // namespace registration::copies
