#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/absolute_path.h"
#include "common/property_list.h"

namespace common {

/// A bundle on disk and its information dictionary (Contents/Info.plist).
///
/// Two lookups start from the path the process was started by (element 0,
/// process_info::startPath(); never the file a link names, so that a
/// bundle whose executables are links to the installed programs is itself)
/// and differ on purpose (the layout rules themselves are in bundle_layout.h):
///
///   started as                    mainBundle()       forStartPath()
///   <B>/Contents/MacOS/<exe>      <B>                <B>
///   <dir>/<exe> (anywhere else)   <dir>              three folders up, as
///                                                    for any executable
///   answers                       the app's own      the bundle a class
///                                 bundle, as the     linked into the
///                                 platform finds it  executable belongs to
///
/// The launcher's preferences domain comes from mainBundle(); the extension
/// finds its own bundle with forStartPath(), whose location alone
/// (startPathBundleURL()) also names the notification relay's app.
class Bundle {
 public:
  /// The bundle at `url`, or none when no directory exists there. A missing
  /// or malformed Info.plist gives a bundle with an empty dictionary.
  static std::optional<Bundle> atURL(const AbsolutePath& url);
  /// The location three components above the start path
  /// (<bundle>/Contents/MacOS/<executable>), as the launcher derives its
  /// client bundle; none when the path is unknown.
  static std::optional<AbsolutePath> startPathBundleURL();
  /// The bundle at startPathBundleURL(): what the platform's bundle-for-class
  /// lookup gives for a class linked into the executable.
  static std::optional<Bundle> forStartPath();
  /// The bundle of the start path: three levels up when it lies in
  /// Contents/MacOS, otherwise its own folder.
  static std::optional<Bundle> mainBundle();
  /// A bundle with the given dictionary, as if read from `url`.
  Bundle(AbsolutePath url, PlistDict info) : url_(std::move(url)), info_(std::move(info)) {}

  const AbsolutePath& url() const { return url_; }
  const PlistDict& infoDictionary() const { return info_; }
  /// The value under `key` in the information dictionary, or none.
  const PlistValue* objectForInfoDictionaryKey(std::string_view key) const {
    return plistLookup(info_, key);
  }
  /// "CFBundleIdentifier" when it is text, otherwise none.
  std::optional<std::string> bundleIdentifier() const;
  /// "CFBundleExecutable" when it is a plain file name (not empty, "." or
  /// "..", no "/"), otherwise none.
  std::optional<std::string> namedExecutable() const;
  /// The file name of the main executable in Contents/MacOS: namedExecutable(),
  /// otherwise the bundle's name without ".app".
  std::string mainExecutableName() const;

 private:
  AbsolutePath url_;
  PlistDict info_;
};

/// Reads the information dictionary at `path`: empty when missing or not a dictionary.
PlistDict readInfoDictionary(const std::string& path);

}  // namespace common
