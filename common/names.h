#pragma once

#include <string_view>

// The names the system hands to others: bus names, desktop-file ids, URL
// schemes, and the text rules every file it writes for others shares.

namespace platform::names {

/// Whether `name` may be a well-known name on the bus: two or more elements of
/// [A-Za-z0-9_-], none empty or starting with a digit, at most 255 bytes.
bool isValidBusName(std::string_view name);

/// Whether `identifier` can be a desktop-file id: two or more elements
/// separated by dots, each non-empty, of ASCII letters, digits, `_` and `-`,
/// not starting with a digit; at most 255 characters.
bool isValidDesktopFileId(std::string_view identifier);

/// Whether `scheme` is a URL scheme: a letter, then letters, digits, `+`, `-`, `.`.
bool isValidURLScheme(std::string_view scheme);

/// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates,
/// nothing above U+10FFFF).
bool isUtf8(std::string_view text);

/// Whether `text` holds a C0 control character or DEL.
bool hasControlCharacter(std::string_view text);

/// Whether `text` can stand in a text file of the desktop (desktop entries,
/// activation files, uca.xml): UTF-8 without control characters.
inline bool fitsTextFile(std::string_view text) {
  return isUtf8(text) && !hasControlCharacter(text);
}

}  // namespace platform::names
