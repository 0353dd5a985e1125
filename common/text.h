#pragma once

#include <string>
#include <string_view>

// Text checks and conversions that the launcher needs without GLib. Each
// follows GLib's rule of the same purpose, which the other programs use.

namespace common::text {

/// Whether `bytes` is valid UTF-8: shortest forms only, no surrogates,
/// nothing above U+10FFFF, and no NUL byte.
bool isValidUTF8(std::string_view bytes);

/// `bytes` with each byte that does not begin a valid character (a NUL byte
/// included) replaced by U+FFFD.
std::string validUTF8(std::string_view bytes);

/// `c` lower-cased when it is an ASCII capital letter, otherwise `c`.
constexpr char lowerASCII(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

/// `text` with its ASCII capital letters lower-cased, every other byte as it is.
std::string loweredASCII(std::string_view text);

/// Whether `a` and `b` are equal with ASCII letters compared without regard
/// to case; every other byte compares as it is.
bool equalIgnoringASCIICase(std::string_view a, std::string_view b);

/// Valid UTF-8 `text` with each control character (C0, DEL, C1) and each
/// bidirectional embedding, override or isolate (U+202A-U+202E,
/// U+2066-U+2069) written as one space: text that is shown as plain text.
std::string plainTextShown(std::string_view text);

/// Valid UTF-8 `text` escaped for a markup body: & < > ' " as entities, and
/// the control characters that markup cannot hold as character references.
std::string markupEscaped(std::string_view text);

}  // namespace common::text
