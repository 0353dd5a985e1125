#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/absolute_path.h"

// The application registry: installed application bundles by their bundle
// identifier, found in the application folders and, past them, among the
// applications registered with bundle-register wherever they lie.

namespace launcher::application_registry {

/// The application folders searched, in order: ~/Applications, then /Applications.
std::vector<common::AbsolutePath> applicationFolders();

/// The folders of the desktop's application entries, in the order the desktop
/// reads them: $XDG_DATA_HOME/applications, then each $XDG_DATA_DIRS folder's.
std::vector<std::string> registrationFolders();

/// The bundle that a desktop entry written by bundle-register names: the
/// absolute path in its [Desktop Entry] group's ownership marker. None for an
/// entry without one, with a relative one, or one marked Hidden=true (an
/// entry the user removed).
std::optional<common::AbsolutePath> registeredBundle(std::string_view desktopEntry);

/// The first `*.app` bundle in the application folders (each searched in name
/// order) whose CFBundleIdentifier equals `identifier` without regard to case;
/// when they hold none, the first registered bundle that does, its entries
/// taken in the order of registrationFolders() and of their names, an entry
/// shadowing any of the same name in a later folder.
std::optional<common::AbsolutePath> urlForApplicationWithBundleIdentifier(
    std::string_view identifier);

}  // namespace launcher::application_registry
