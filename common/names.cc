#include "common/names.h"

#include <algorithm>

namespace platform::names {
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

bool isUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char c = byte(i);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    char32_t point;
    char32_t least;
    if ((c & 0xE0) == 0xC0) {
      length = 2, point = c & 0x1F, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, point = c & 0x0F, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, point = c & 0x07, least = 0x10000;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) return false;
      point = (point << 6) | (byte(i + k) & 0x3F);
    }
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

bool hasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

}  // namespace platform::names
