/*
 * Checks names byte by byte against ASCII ranges, so the locale has no say and any byte from 0x80
 * up is refused in a name. Bus and interface names share one walk over dotted elements, told apart
 * by whether a hyphen may occur; a member name is a single element of the same kind.
 */
#include "common/names.h"

#include <algorithm>

#include "common/text.h"

namespace common::names {
namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

bool isElement(std::string_view element, bool hyphens) {
  if (element.empty() || isAsciiDigit(element.front())) return false;
  for (char c : element) {
    if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '_' && !(hyphens && c == '-')) return false;
  }
  return true;
}

bool isDottedName(std::string_view name, bool hyphens) {
  if (name.size() > 255) return false;
  int elements = 0;
  while (true) {
    size_t end = name.find('.');
    // At the last element end is npos, and substr then yields the whole rest. An empty element, as
    // in "a..b" or after a trailing dot, fails here.
    if (!isElement(name.substr(0, end), hyphens)) return false;
    ++elements;
    if (end == std::string_view::npos) break;
    name.remove_prefix(end + 1);
  }
  return elements >= 2;
}

}  // namespace

bool isValidBusName(std::string_view name) { return isDottedName(name, /*hyphens=*/true); }

bool isValidInterfaceName(std::string_view name) { return isDottedName(name, /*hyphens=*/false); }

bool isValidMemberName(std::string_view name) {
  return name.size() <= 255 && isElement(name, /*hyphens=*/false);
}

bool isURLScheme(std::string_view scheme) {
  if (scheme.empty() || !isAsciiLetter(scheme.front())) return false;
  for (char c : scheme) {
    if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

bool hasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, bytes from 0x80 up would be negative without this cast, and UTF-8 text
    // would count as control characters.
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

bool fitsTextFile(std::string_view text) {
  return text::isValidUTF8(text) && !hasControlCharacter(text);
}

}  // namespace common::names
