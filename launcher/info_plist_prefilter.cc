#include "launcher/info_plist_prefilter.h"

#include <algorithm>
#include <string>

#include "common/text.h"

namespace launcher {
namespace {

using common::text::lowerASCII;

bool containsIgnoringCase(std::string_view haystack, std::string_view needle) {
  auto equal = [](char a, char b) { return lowerASCII(a) == lowerASCII(b); };
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(), equal) !=
         haystack.end();
}

// The text as big-endian UTF-16, the form of a binary list's wide strings.
bool containsUTF16BigEndianIgnoringCase(std::string_view haystack, std::string_view needle) {
  std::string wide;
  for (char c : needle) {
    wide.push_back('\0');
    wide.push_back(c);
  }
  return containsIgnoringCase(haystack, wide);
}

bool isASCII(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The encoding named in an XML declaration at the start, lower-cased; empty when none is named.
std::string declaredEncoding(std::string_view bytes) {
  if (!bytes.starts_with("<?xml")) return {};
  std::string_view declaration = bytes.substr(0, bytes.find("?>"));
  auto at = declaration.find("encoding");
  if (at == std::string_view::npos) return {};
  auto quote = declaration.find_first_of("\"'", at);
  if (quote == std::string_view::npos) return "?";
  auto end = declaration.find(declaration[quote], quote + 1);
  if (end == std::string_view::npos) return "?";
  return common::text::loweredASCII(declaration.substr(quote + 1, end - quote - 1));
}

bool isASCIICompatibleEncoding(const std::string& name) {
  return name.empty() || name == "utf-8" || name == "utf8" || name == "us-ascii" ||
         name == "ascii" || name == "iso-8859-1" || name == "latin1";
}

}  // namespace

bool propertyListMayHoldText(std::string_view bytes, std::string_view asciiText) {
  if (asciiText.empty() || !isASCII(asciiText)) return true;
  if (bytes.starts_with("bplist")) {
    return containsIgnoringCase(bytes, asciiText) ||
           containsUTF16BigEndianIgnoringCase(bytes, asciiText);
  }
  // A UTF-8 byte-order mark changes nothing; any other encoding of the text
  // (UTF-16 or UTF-32, with or without a mark, shows NUL bytes) is parsed.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (bytes.find('\0') != std::string_view::npos) return true;
  if (!isASCIICompatibleEncoding(declaredEncoding(bytes))) return true;
  // What can spell a character other than as itself, or split a text: a
  // character or entity reference, an escape of the older text form, a
  // comment, a CDATA section, a processing instruction past the declaration.
  // (Two single-character searches: a search for a set of characters costs
  // a call per byte.)
  if (bytes.find('&') != std::string_view::npos) return true;
  if (bytes.find('\\') != std::string_view::npos) return true;
  if (bytes.find("<!--") != std::string_view::npos) return true;
  if (bytes.find("<![") != std::string_view::npos) return true;
  auto instruction = bytes.find("<?");
  if (instruction != std::string_view::npos &&
      bytes.find("<?", instruction == 0 ? 2 : instruction) != std::string_view::npos) {
    return true;
  }
  return containsIgnoringCase(bytes, asciiText);
}

}  // namespace launcher
