/*
 * Opens bundles from disk and answers questions from their info dictionary. The lookups for the
 * running process derive a folder from its executable's path and hand it to atURL, which reads
 * Contents/Info.plist once, when the bundle is made. Failures to find the executable or the folder
 * come back as none.
 */
#include "platform/bundle.h"
#include "platform/file_manager.h"
#include "platform/process_info.h"

namespace platform {

// A file that can't be parsed, or whose root is no dictionary, gives an empty dictionary, so atURL
// still returns a bundle and its lookups use their fallbacks.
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

std::optional<FileURL> Bundle::runningExecutableBundleURL() {
  std::string executable = process_info::executablePath();
  if (executable.empty()) return std::nullopt;
  return FileURL::fromPath(executable)
      .removingLastComponent()
      .removingLastComponent()
      .removingLastComponent();
}

std::optional<Bundle> Bundle::forRunningExecutable() {
  auto url = runningExecutableBundleURL();
  if (!url) return std::nullopt;
  return atURL(*url);
}

// Unlike forRunningExecutable, checks the layout first: an executable outside Contents/MacOS gets
// its own folder as the bundle.
std::optional<Bundle> Bundle::mainBundle() {
  std::string executable = process_info::executablePath();
  if (executable.empty()) return std::nullopt;
  FileURL folder = FileURL::fromPath(executable).removingLastComponent();
  FileURL contents = folder.removingLastComponent();
  bool inMacOS = folder.path().ends_with("/MacOS") && contents.path().ends_with("/Contents");
  return atURL(inMacOS ? contents.removingLastComponent() : folder);
}

std::optional<std::string> Bundle::bundleIdentifier() const {
  const PlistValue* value = objectForInfoDictionaryKey("CFBundleIdentifier");
  if (!value || !value->asString()) return std::nullopt;
  return *value->asString();
}

std::string Bundle::mainExecutableName() const {
  const PlistValue* value = objectForInfoDictionaryKey("CFBundleExecutable");
  if (value && value->asString()) {
    const std::string& name = *value->asString();
    // Callers join this name to a folder path, so one that is empty, a dot entry or has a slash is
    // passed over for the folder's name.
    if (!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos) {
      return name;
    }
  }
  std::string name = url_.path().substr(url_.path().rfind('/') + 1);
  if (name.size() > 4 && name.ends_with(".app")) name.resize(name.size() - 4);
  return name;
}

}  // namespace platform
