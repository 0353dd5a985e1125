#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "common/absolute_path.h"

// The application registry: installed application bundles by their bundle
// identifier, found in the application folders.

namespace launcher::application_registry {

/// The application folders searched, in order: ~/Applications, then /Applications.
std::vector<common::AbsolutePath> applicationFolders();

/// The first `*.app` bundle in the application folders (each searched in name
/// order) whose CFBundleIdentifier equals `identifier` without regard to case.
std::optional<common::AbsolutePath> urlForApplicationWithBundleIdentifier(
    std::string_view identifier);

}  // namespace launcher::application_registry
