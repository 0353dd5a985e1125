/*
 * Finds bundles on disk and reads their dictionaries. The lookups turn the start path into a
 * folder and hand it to atURL(), which requires a directory but accepts a missing or malformed
 * Info.plist. The accessors then check the type of each value before using it.
 */
#include "common/bundle.h"
#include "common/bundle_layout.h"
#include "common/file_system.h"
#include "common/process_info.h"

namespace common {

PlistDict readInfoDictionary(const std::string& path) {
  auto parsed = readPropertyListFile(path);
  if (!parsed || !parsed->asDict()) return {};
  // The check above has found a dictionary, so the pointer is not null; `parsed` is local, so its
  // contents can be moved out.
  return std::move(*std::get_if<PlistDict>(&parsed->value));
}

std::optional<Bundle> Bundle::atURL(const AbsolutePath& url) {
  bool isDirectory = false;
  if (!file_system::fileExists(url.path(), isDirectory) || !isDirectory) return std::nullopt;
  return Bundle(url, readInfoDictionary(url.appending("Contents/Info.plist").path()));
}

std::optional<AbsolutePath> Bundle::startPathBundleURL() {
  std::string start = process_info::startPath();
  if (start.empty()) return std::nullopt;
  return bundle_layout::bundleOfStartPath(start);
}

std::optional<Bundle> Bundle::forStartPath() {
  auto url = startPathBundleURL();
  if (!url) return std::nullopt;
  return atURL(*url);
}

std::optional<Bundle> Bundle::mainBundle() {
  std::string start = process_info::startPath();
  if (start.empty()) return std::nullopt;
  // Dot segments stay here, unlike in startPathBundleURL(), so the folder names are tested as they
  // were written.
  AbsolutePath url = AbsolutePath::fromPath(start);
  return atURL(bundle_layout::isInContentsMacOS(url) ? bundle_layout::bundleOfExecutable(url)
                                                     : url.removingLastComponent());
}

std::optional<std::string> Bundle::bundleIdentifier() const {
  const PlistValue* value = objectForInfoDictionaryKey("CFBundleIdentifier");
  if (!value || !value->asString()) return std::nullopt;
  return *value->asString();
}

std::optional<std::string> Bundle::namedExecutable() const {
  const PlistValue* value = objectForInfoDictionaryKey("CFBundleExecutable");
  if (!value || !value->asString()) return std::nullopt;
  const std::string& name = *value->asString();
  // The name is meant for a file directly in Contents/MacOS, so anything that could lead to
  // another folder is refused and mainExecutableName() uses the bundle's name.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    return std::nullopt;
  }
  return name;
}

std::string Bundle::mainExecutableName() const {
  return namedExecutable().value_or(std::string(bundle_layout::bundleBaseName(url_.path())));
}

}  // namespace common
