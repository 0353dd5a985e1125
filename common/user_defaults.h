#pragma once

#include <string>
#include <string_view>

namespace common {

/// Stand-in for NSUserDefaults: the defaults of one application, kept as an
/// XML property list (a dictionary) in
/// ${XDG_CONFIG_HOME:-~/.config}/<bundle identifier>.plist.
class UserDefaults {
 public:
  explicit UserDefaults(std::string_view bundleIdentifier);

  /// The file that holds the defaults; empty when the bundle identifier is
  /// not a single file name (empty, "." or "..", or holding "/" or a NUL),
  /// in which case nothing is ever saved.
  const std::string& path() const { return path_; }

  /// Stores the text `value` under `key` and saves the file at once, keeping
  /// every other key as it was. The file is replaced atomically, so that it
  /// is never seen half written; its folder is made when missing. A file
  /// that is not a property-list dictionary, or one whose values its XML
  /// form would not carry over as they are, is kept aside under another
  /// name, and that is said in one line on standard error. Gives whether
  /// the value was saved; a failure is reported in one line on standard error.
  /// Concurrent saves, from any process, take turns through an advisory lock
  /// on "<path>.lock", so that none loses another's key. The file is read
  /// through readGuardedFile: one that is not a regular file or is too large
  /// counts as malformed.
  [[nodiscard]] bool setString(std::string_view value, std::string_view key) const;

 private:
  std::string folder_;
  std::string bundleIdentifier_;
  std::string path_;
};

}  // namespace common
