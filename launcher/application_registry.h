#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/absolute_path.h"

// The application registry: installed application bundles by their bundle
// identifier, found in the application folders and among the applications
// registered with bundle-register wherever they lie.

namespace launcher::application_registry {

/// The application folders searched, in order: ~/Applications, then /Applications.
std::vector<common::AbsolutePath> applicationFolders();

/// The folders of the desktop's application entries whose registrations are
/// followed, in the order the desktop reads them: `dataHome`/applications,
/// then that of each of `dataDirs` that registration writes as the system's
/// (/usr/local/share and /usr/share). Another $XDG_DATA_DIRS folder (a
/// sandboxed application's exported entries, say) is anyone's to fill.
std::vector<std::string> registrationFolders(const std::string& dataHome,
                                             const std::vector<std::string>& dataDirs);
/// registrationFolders() of this process's XDG folders.
std::vector<std::string> registrationFolders();

/// The bundle that a desktop entry written by bundle-register names: the
/// absolute path in its [Desktop Entry] group's ownership marker. None for an
/// entry without one, with a relative one, or one marked Hidden=true (an
/// entry the user removed).
std::optional<common::AbsolutePath> registeredBundle(std::string_view desktopEntry);

/// One application looked for.
struct Lookup {
  /// The bundle identifier as the application spells it.
  std::string identifier;
  /// The bundle's usual name ("Zephrane.app"), looked at first in each application folder.
  std::string likelyBundleName;
  /// Whether a bundle that a followed desktop entry names may be taken.
  std::function<bool(const common::AbsolutePath&)> mayFollow;
};

/// What the search reads, one call per file or folder read.
struct RegistryFiles {
  virtual ~RegistryFiles() = default;
  /// The `*.app` names in `folder`, in name order.
  virtual std::vector<std::string> bundleNames(const std::string& folder) = 0;
  /// The `*.desktop` names in `folder`, in name order.
  virtual std::vector<std::string> entryNames(const std::string& folder) = 0;
  /// The text of the desktop entry at `path`: none when nothing is there, ""
  /// when something is there that cannot be read (it still shadows).
  virtual std::optional<std::string> entryText(const std::string& path) = 0;
  /// The CFBundleIdentifier of the bundle, when its Info.plist may name
  /// `identifier` without regard to case; none otherwise.
  virtual std::optional<std::string> bundleIdentifier(const common::AbsolutePath& bundle,
                                                      std::string_view identifier) = 0;
};

/// The bundle whose CFBundleIdentifier is `lookup.identifier`, spelled
/// exactly; only when there is none, the first that spells it in another
/// case. Bundles are read in this order, and none after the first exact one:
/// `likelyBundleName` in each of `applicationFolders`; the entry named
/// `<identifier>.desktop` in each of `entryFolders`; every `*.app` of the
/// application folders in name order; the entries of each entry folder, those
/// named after the identifier in another case first, then in name order. An
/// entry shadows any of the same name in a later folder, and the bundle it
/// names counts only when `mayFollow` accepts it.
std::optional<common::AbsolutePath> findApplication(
    const Lookup& lookup, const std::vector<common::AbsolutePath>& applicationFolders,
    const std::vector<std::string>& entryFolders, RegistryFiles& files);

/// findApplication in this process's folders, through the file system.
std::optional<common::AbsolutePath> urlForApplicationWithBundleIdentifier(const Lookup& lookup);

}  // namespace launcher::application_registry
