#include "platform/bundle.h"

#include "platform/file_manager.h"
#include "platform/process_info.h"

namespace platform {

PlistDict readInfoDictionary(const std::string& path) {
  auto parsed = readPropertyListFile(path);
  if (!parsed || !parsed->asDict()) return {};
  return std::move(*std::get_if<PlistDict>(&parsed->value));
}

std::optional<Bundle> Bundle::atURL(const FileURL& url) {
  bool isDirectory = false;
  if (!file_manager::fileExists(url.path(), isDirectory) || !isDirectory) return std::nullopt;
  return Bundle(url, readInfoDictionary(url.appending("Contents/Info.plist").path()));
}

std::optional<Bundle> Bundle::forRunningExecutable() {
  std::string executable = process_info::executablePath();
  if (executable.empty()) return std::nullopt;
  return atURL(FileURL::fromPath(executable)
                   .removingLastComponent()
                   .removingLastComponent()
                   .removingLastComponent());
}

std::optional<std::string> Bundle::bundleIdentifier() const {
  const PlistValue* value = objectForInfoDictionaryKey("CFBundleIdentifier");
  if (!value || !value->asString()) return std::nullopt;
  return *value->asString();
}

}  // namespace platform
