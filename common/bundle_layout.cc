/*
 * Answers questions about bundle names by their text alone, returning views into the caller's
 * path.
 */
#include "common/bundle_layout.h"

namespace common::bundle_layout {

namespace {
constexpr std::string_view kSuffix = ".app";
}

bool isBundleName(std::string_view name) {
  return name.size() > kSuffix.size() && name.ends_with(kSuffix);
}

std::string_view lastComponent(std::string_view path) {
  // Without a '/', npos + 1 wraps to 0 and the whole path is returned.
  return path.substr(path.find_last_of('/') + 1);
}

std::string_view bundleBaseName(std::string_view path) {
  std::string_view name = lastComponent(path);
  if (isBundleName(name)) name.remove_suffix(kSuffix.size());
  return name;
}

}  // namespace common::bundle_layout
