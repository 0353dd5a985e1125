// The registry's byte prefilter: it may pass over a file only when no full
// parse of it would find the text.
#include "launcher/info_plist_prefilter.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <memory>

#include "common/bundle.h"
#include "tests/support/test_support.h"

using launcher::propertyListMayHoldText;

namespace {

// Must stay in lower case: parsedIdentifierMatches lowers what it finds before comparing, so a
// capital here would make it answer false every time.
constexpr const char* kIdentifier = "com.dulmex.zephrane";

// Only the declared encoding changes; the bytes stay ASCII, and the UTF-16 case widens them
// separately. With UTF-8 the declaration and its newline take 39 characters, the number that the
// case without a declaration cuts off.
std::string xmlHeader(const std::string& encoding = "UTF-8") {
  return "<?xml version=\"1.0\" encoding=\"" + encoding +
         "\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
}

// The element is inserted as raw markup, so a case can split the identifier with a comment or
// CDATA, or spell it with references.
std::string xmlPlist(const std::string& identifierElement, const std::string& encoding = "UTF-8") {
  return xmlHeader(encoding) + "<plist version=\"1.0\">\n<dict>\n<key>CFBundleIdentifier</key>\n" +
         identifierElement +
         "\n<key>CFBundleName</key>\n<string>Other</string>\n</dict>\n</plist>\n";
}

std::string binaryPlist(const std::string& identifier) {
  plist_t dict = plist_new_dict();
  // The dictionary takes over each node set in it, so freeing the dictionary at the end frees the
  // strings too.
  plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string(identifier.c_str()));
  plist_dict_set_item(dict, "CFBundleName", plist_new_string("Other"));
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(dict, &bytes, &length);
  // Copied with its length, since binary data holds NUL bytes, and before the library's buffer is
  // freed.
  std::string result(bytes, length);
  free(bytes);
  plist_free(dict);
  return result;
}

// Puts a zero byte before each character, so "c" becomes 00 63. That is right for ASCII only, and
// no byte order mark is added.
std::string utf16BigEndian(const std::string& ascii) {
  std::string wide;
  for (char c : ascii) wide += std::string(1, '\0') + c;
  return wide;
}

// Whether a full read of these bytes as an Info.plist finds the identifier.
bool parsedIdentifierMatches(const std::string& bytes) {
  test_support::TempDir dir;
  test_support::writeFile(dir / "Info.plist", bytes);
  common::Bundle bundle(common::AbsolutePath::fromPath(dir.path()),
                        common::readInfoDictionary(dir / "Info.plist"));
  auto found = bundle.bundleIdentifier();
  // Bytes that do not parse, or hold no identifier, count as no match, so they put no demand on
  // the prefilter.
  if (!found) return false;
  std::string lower = *found;
  // The cast matters: tolower is undefined for a negative char, which a byte above 0x7F can be.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == kIdentifier;
}

}  // namespace

TEST(InfoPlistPrefilter, PassesOverOnlyWhatCannotHoldTheText) {
  // A true may be a false alarm, as with the entity in a trailing comment, and costs only a full
  // parse; a wrong false would lose a match. So whatever can spell the text indirectly must give
  // true: &#99; is "c", and both &#x5A; and the octal \132 are 90, "Z".
  struct Case {
    const char* name;
    std::string bytes;
    bool mayHold;
  } cases[] = {
      {"XML holding it", xmlPlist("<string>com.dulmex.Zephrane</string>"), true},
      {"XML holding it in other case", xmlPlist("<string>COM.DULMEX.ZEPHRANE</string>"), true},
      {"XML holding another", xmlPlist("<string>com.example.client</string>"), false},
      {"XML without a declaration", xmlPlist("<string>com.example.client</string>").substr(39),
       false},
      {"XML with a UTF-8 mark", "\xEF\xBB\xBF" + xmlPlist("<string>com.example.other</string>"),
       false},
      {"binary holding it", binaryPlist("com.dulmex.Zephrane"), true},
      {"binary holding another", binaryPlist("com.example.client"), false},
      {"binary holding it as UTF-16",
       "bplist00\x5F\x10\x13" + utf16BigEndian("com.dulmex.Zephrane"), true},
      {"character reference", xmlPlist("<string>&#99;om.dulmex.Zephrane</string>"), true},
      {"hexadecimal reference", xmlPlist("<string>com.dulmex.&#x5A;ephrane</string>"), true},
      {"an entity anywhere", xmlPlist("<string>com.example.client</string>") + "<!-- &amp; -->",
       true},
      {"comment inside", xmlPlist("<string>com.dulmex.<!-- x -->Zephrane</string>"), true},
      {"CDATA split", xmlPlist("<string>com.dulmex.<![CDATA[Zephrane]]></string>"), true},
      {"processing instruction inside", xmlPlist("<string>com.dulmex.<?x?>Zephrane</string>"),
       true},
      {"UTF-16 XML", utf16BigEndian(xmlPlist("<string>com.dulmex.Zephrane</string>", "UTF-16")),
       true},
      {"declared other encoding", xmlPlist("<string>com.example.client</string>", "EBCDIC-US"),
       true},
      {"older text form with escapes", "{ CFBundleIdentifier = \"com.dulmex.\\132ephrane\"; }",
       true},
      {"empty file", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(propertyListMayHoldText(c.bytes, kIdentifier), c.mayHold);
    // Never a file passed over whose full parse would match.
    if (parsedIdentifierMatches(c.bytes)) {
      // Independent of the table: should a case wrongly expect false, the full parse still exposes
      // it here.
      EXPECT_TRUE(propertyListMayHoldText(c.bytes, kIdentifier));
    }
  }
}
