#pragma once

#include <string_view>

namespace launcher {

/// Whether the property-list file whose bytes are `bytes` may hold a string
/// equal to `asciiText` without regard to ASCII case, judged from the bytes
/// alone. False only when no form of the file could hold it: a binary list
/// without the text in one byte or two bytes per character, or an XML list
/// in an ASCII-compatible encoding that holds no character reference,
/// comment, CDATA section or processing instruction that could spell it out
/// and does not contain it. Anything else (other encodings, escapes, a form
/// not recognized) gives true: when in doubt, the file is parsed.
bool propertyListMayHoldText(std::string_view bytes, std::string_view asciiText);

}  // namespace launcher
