/*
 * Reads text one UTF-8 character at a time through validCharacterLength, whose result of 0 means
 * that no valid character starts here. Each caller decides what follows: isValidUTF8 gives up, the
 * converters step over a single byte and go on, so every loop shortens its view and ends. The
 * ASCII case functions work on bytes without decoding, since every byte of a multi-byte character
 * is 0x80 or above and can't be mistaken for a letter.
 */
#include "common/text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace common::text {
namespace {

// The length of the valid character at the start of `bytes`, or 0.
size_t validCharacterLength(std::string_view bytes, char32_t* decoded = nullptr) {
  // Reads bytes[0] at once, so callers must pass a non-empty view. The cast matters where char is
  // signed: bytes from 0x80 up would be negative and pass the ASCII test.
  auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char lead = byte(0);
  if (lead == 0) return 0;
  if (lead < 0x80) {
    if (decoded) *decoded = lead;
    return 1;
  }
  size_t length = 0;
  char32_t c = 0;
  // The smallest code point that needs this length. C0 AF decodes to 0x2F, below 0x80, and is
  // refused as an overlong form.
  char32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, c = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, c = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, c = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    c = (c << 6) | (byte(i) & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  if (decoded) *decoded = c;
  return length;
}

// Tab, line feed, carriage return and U+0085 are left out, so they are copied as they are.
bool needsCharacterReference(char32_t c) {
  return (c >= 0x1 && c <= 0x8) || c == 0xB || c == 0xC || (c >= 0xE && c <= 0x1F) ||
         (c >= 0x7F && c <= 0x84) || (c >= 0x86 && c <= 0x9F);
}

bool isLayoutControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

bool isValidUTF8(std::string_view bytes) {
  while (!bytes.empty()) {
    size_t length = validCharacterLength(bytes);
    if (length == 0) return false;
    bytes.remove_prefix(length);
  }
  return true;
}

std::string validUTF8(std::string_view bytes) {
  std::string result;
  result.reserve(bytes.size());
  while (!bytes.empty()) {
    size_t length = validCharacterLength(bytes);
    if (length == 0) {
      // One U+FFFD for each bad byte: a cut-off E2 82 gives two. At three bytes each, the result
      // can outgrow the reserved size.
      result += "\xEF\xBF\xBD";
      length = 1;
    } else {
      result.append(bytes.substr(0, length));
    }
    bytes.remove_prefix(length);
  }
  return result;
}

std::string loweredASCII(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), lowerASCII);
  return lowered;
}

bool equalIgnoringASCIICase(std::string_view a, std::string_view b) {
  // With both ends given, texts of different length compare unequal and neither is read past its
  // end.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return lowerASCII(x) == lowerASCII(y); });
}

std::string plainTextShown(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  while (!text.empty()) {
    char32_t c = 0;
    size_t length = validCharacterLength(text, &c);
    if (length == 0) length = 1, c = 0;  // a NUL byte, or not valid: not reached for valid input
    if (isLayoutControl(c)) {
      // The whole character becomes one space, so the three bytes of U+202E shrink to one. Tabs
      // and line breaks become spaces too.
      result += ' ';
    } else {
      result.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return result;
}

std::string markupEscaped(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  while (!text.empty()) {
    char32_t c = 0;
    size_t length = validCharacterLength(text, &c);
    if (length == 0) length = 1, c = 0xFFFD;  // not reached for valid input
    switch (c) {
      case '&':
        result += "&amp;";
        break;
      case '<':
        result += "&lt;";
        break;
      case '>':
        result += "&gt;";
        break;
      case '\'':
        result += "&apos;";
        break;
      case '"':
        result += "&quot;";
        break;
      default:
        if (needsCharacterReference(c)) {
          char reference[16];
          // U+0001 gives "&#x1;". The largest value that gets here is 0x9F, so the buffer has room
          // to spare.
          std::snprintf(reference, sizeof reference, "&#x%x;", static_cast<unsigned>(c));
          result += reference;
        } else {
          result.append(text.substr(0, length));
        }
    }
    text.remove_prefix(length);
  }
  return result;
}

}  // namespace common::text
