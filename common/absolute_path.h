#pragma once

#include <string>
#include <string_view>

namespace common {

/// A location on the local disk: an absolute POSIX path without a
/// trailing separator (the root stays "/"), never percent-encoded.
class AbsolutePath {
 public:
  /// A relative path counts from the current working directory.
  static AbsolutePath fromPath(std::string_view path);

  const std::string& path() const { return path_; }
  /// `relative` joined below this location.
  AbsolutePath appending(std::string_view relative) const;
  /// This location less its last component; the root stays the root.
  AbsolutePath removingLastComponent() const;
  /// This location with its "." and ".." segments removed by their text
  /// alone, as in resolving a relative URL: "." goes, ".." takes the
  /// component before it with it, and ".." at the root stays at the root.
  /// Symbolic links are not consulted.
  AbsolutePath removingDotSegments() const;
  /// The display form: "file://" followed by the path.
  std::string text() const { return "file://" + path_; }

  friend bool operator==(const AbsolutePath&, const AbsolutePath&) = default;
  friend auto operator<=>(const AbsolutePath&, const AbsolutePath&) = default;

 private:
  explicit AbsolutePath(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace common
