#pragma once

#include <string>
#include <vector>

#include "common/problems.h"
#include "registration/places.h"

// The platform's registry of installed applications, on Linux: a desktop
// entry <bundle identifier>.desktop in the user's applications folder, the
// user's default handlers of URL schemes in mimeapps.list, and for a client
// with a Finder extension its activation file and file-manager actions. One
// run: the client resolved once, a snapshot of the files, a plan made from
// them alone, the plan carried out; all under one lock.

namespace registration {

/// What one registration or removal came to: why it failed, if it did
/// (nothing was changed for the bundle then, unless writing itself failed),
/// and the warnings for the user (files passed over, schemes left to
/// the application that handles them).
struct Outcome {
  /// Why it failed; ok() when it did not.
  common::Problems problems;
  std::vector<std::string> warnings;
  /// What was done, for the user: "registered (URL schemes: a, b)",
  /// "already registered", "removed"; empty on failure.
  std::string done;
};

/// Registers the bundle at `path`, holding the registration's lock: writes
/// its desktop entry (replacing the one of an earlier location or identifier
/// of the same bundle), makes it the default handler of each of its URL
/// schemes that no installed application handles yet, writes its extension's
/// activation file and Thunar action, and refreshes the desktop database.
/// Nothing is written when any of it cannot be written safely: a name or path
/// that its file cannot hold, an identifier of an installed application, a
/// file of another program's where ours would go, a file that cannot be read.
/// On a registered bundle it rewrites only what is missing or damaged: a
/// desktop entry of ours that someone else edited is kept unless `force`, and
/// a scheme whose default the user gave another application stays with it.
Outcome registerBundle(const std::string& path, const Places& places, bool force = false);
/// registerBundle in the places the environment names.
Outcome registerBundle(const std::string& path, bool force = false);

/// Registers each of `paths` in turn, as registerBundle would one by one,
/// in one run: one lock, the files every registration reads read once, the
/// desktop database refreshed once at the end. One outcome per path, in
/// order; a bundle that fails changes nothing of its own and the others go on.
std::vector<Outcome> registerBundles(const std::vector<std::string>& paths, const Places& places,
                                     bool force = false);

/// Removes, holding the lock, the desktop entries and activation files marked
/// as written for the bundle at `path` (which need not exist any more), the
/// scheme defaults that name them and their Thunar actions.
Outcome unregisterBundle(const std::string& path, const Places& places);
/// Takes back each of `paths` in turn in one run, as registerBundles registers them.
std::vector<Outcome> unregisterBundles(const std::vector<std::string>& paths, const Places& places);
/// unregisterBundle in the places the environment names.
Outcome unregisterBundle(const std::string& path);

}  // namespace registration
