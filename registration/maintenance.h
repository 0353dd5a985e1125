#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/problems.h"
#include "registration/check.h"
#include "registration/places.h"

// What bundle-register does besides registering: --check, --prune, and what
// -u --purge removes beyond the registration.

namespace registration {

/// Every bundle that files of ours name by their mark (desktop entries,
/// activation files, file-manager actions), each with those files, sorted.
std::map<std::string, std::vector<std::string>> registeredBundles(const Places& places);

/// Why the bundle at `path`, which is no folder now, may only be out of reach
/// rather than gone: none when it is gone (no such file, found so through
/// folders that can be searched, and not below a drive's mount point that
/// is not mounted now). Otherwise the reason: a folder above it cannot be
/// searched or read (EACCES, an I/O error), the nearest folder there is an
/// empty one below /media, /run/media or /mnt, or a folder above it is a
/// mount point named in /etc/fstab with nothing mounted on it now.
std::optional<std::string> whyNotReachable(const std::string& path);

/// The findings of --check for the bundle at `path`, read under the
/// registration's lock; nothing is changed. `registered` is registeredBundles().
struct Checked {
  std::string bundle;  // the path the lines name
  std::vector<Finding> findings;
  common::Problems problems;  // the lock could not be had
};
Checked checkBundle(const std::string& path, const Places& places,
                    const std::map<std::string, std::vector<std::string>>& registered);
/// checkBundle for each of `paths`, in order, under one lock and against one
/// snapshot of the files, read once for them all.
std::vector<Checked> checkBundles(
    const std::vector<std::string>& paths, const Places& places,
    const std::map<std::string, std::vector<std::string>>& registered);

/// The processes of this user running a main executable of the bundle at
/// `bundlePath` (<bundle>/Contents/MacOS/...): its launcher, found in /proc.
std::vector<pid_t> launchersOf(const std::string& bundlePath);

/// What -u --purge does for a bundle whose identifiers are `identifiers`:
/// removes the launcher's defaults file of each (and its lock file, unless a
/// launcher of the bundle at `bundlePath` runs), and names the folders called
/// after an identifier in the data, configuration and cache folders, which
/// it leaves. An identifier that another bundle carries too (one of
/// `registered`, or one installed in ~/Applications or /Applications, at
/// another path) is that bundle's as well: nothing of it is removed, and the
/// line names that bundle. One line each; `failed` when a file could not be removed.
struct Purged {
  std::vector<std::string> lines;
  std::vector<std::string> failures;
};
Purged purgeDefaults(const std::vector<std::string>& identifiers, const std::string& bundlePath,
                     const Places& places,
                     const std::map<std::string, std::vector<std::string>>& registered = {});

/// The identifiers the bundle at `path` is registered under: its own, when it
/// can be read, and those of the desktop entries in `files` that name it.
std::vector<std::string> identifiersOf(const std::string& path,
                                       const std::vector<std::string>& files, const Places& places);

}  // namespace registration
