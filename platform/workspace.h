#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_url.h"

namespace platform::workspace {

/// The application folders searched, in order: ~/Applications, then /Applications.
std::vector<FileURL> applicationFolders();

/// The first `*.app` bundle in the application folders (each searched in name
/// order) whose CFBundleIdentifier equals `identifier` without regard to case.
std::optional<FileURL> urlForApplicationWithBundleIdentifier(std::string_view identifier);

}  // namespace platform::workspace
