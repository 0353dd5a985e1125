/*
 * Decides by path text alone what is a bundle name and where an executable's bundle lies.
 */
#include "platform/bundle_layout.h"

namespace platform::bundle_layout {

namespace {
constexpr std::string_view kSuffix = ".app";
}

// Strictly longer than the suffix: a bare ".app" is no bundle name, so bundleBaseName never
// returns an empty name by cutting it.
bool isBundleName(std::string_view name) {
  return name.size() > kSuffix.size() && name.ends_with(kSuffix);
}

std::string_view lastComponent(std::string_view path) {
  return path.substr(path.find_last_of('/') + 1);
}

std::string_view bundleBaseName(std::string_view path) {
  std::string_view name = lastComponent(path);
  if (isBundleName(name)) name.remove_suffix(kSuffix.size());
  return name;
}

bool isInContentsMacOS(const FileURL& executable) {
  FileURL folder = executable.removingLastComponent();
  FileURL contents = folder.removingLastComponent();
  return folder.path().ends_with("/MacOS") && contents.path().ends_with("/Contents");
}

// Doesn't check the layout; isInContentsMacOS does. "/opt/Demo.app/Contents/MacOS/Demo" gives
// "/opt/Demo.app".
FileURL bundleOfExecutable(const FileURL& executable) {
  return executable.removingLastComponent().removingLastComponent().removingLastComponent();
}

}  // namespace platform::bundle_layout
