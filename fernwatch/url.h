#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fernwatch {

/// A URL parsed from its text (NSURL URLWithString:). Its text is kept as
/// given: percent-escapes stay as they are and the scheme keeps its case.
class URL {
 public:
  /// The URL for `text`, or none when `text` is not an absolute URI
  /// (RFC 3986: a scheme, then ":", then a well-formed remainder).
  static std::optional<URL> withString(std::string_view text);

  const std::string& absoluteString() const { return text_; }
  /// The scheme in lower case, as URI schemes compare.
  const std::string& scheme() const { return scheme_; }

 private:
  URL(std::string text, std::string scheme) : text_(std::move(text)), scheme_(std::move(scheme)) {}
  std::string text_;
  std::string scheme_;
};

}  // namespace fernwatch
