#pragma once

#include <sys/types.h>

#include <map>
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

/// The findings of --check for the bundle at `path`, read under the
/// registration's lock; nothing is changed. `registered` is registeredBundles().
struct Checked {
  std::string bundle;  // the path the lines name
  std::vector<Finding> findings;
  common::Problems problems;  // the lock could not be had
};
Checked checkBundle(const std::string& path, const Places& places,
                    const std::map<std::string, std::vector<std::string>>& registered);

/// The processes of this user running a main executable of the bundle at
/// `bundlePath` (<bundle>/Contents/MacOS/...): its launcher, found in /proc.
std::vector<pid_t> launchersOf(const std::string& bundlePath);

/// What -u --purge does for a bundle whose identifiers are `identifiers`:
/// removes the launcher's defaults file of each (and its lock file, unless a
/// launcher of the bundle at `bundlePath` runs), and names the folders called
/// after an identifier in the data, configuration and cache folders, which
/// it leaves. One line each; `failed` when a file could not be removed.
struct Purged {
  std::vector<std::string> lines;
  std::vector<std::string> failures;
};
Purged purgeDefaults(const std::vector<std::string>& identifiers, const std::string& bundlePath,
                     const Places& places);

/// The identifiers the bundle at `path` is registered under: its own, when it
/// can be read, and those of the desktop entries in `files` that name it.
std::vector<std::string> identifiersOf(const std::string& path,
                                       const std::vector<std::string>& files, const Places& places);

}  // namespace registration
