// The guarded reader and the structure check that stand between a file
// from outside and libplist.
#include "common/guarded_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "common/log.h"
#include "common/property_list.h"
#include "common/property_list_bounds.h"
#include "tests/support/hostile_files.h"
#include "tests/support/test_support.h"

using namespace common;
using namespace test_support;

namespace {

const char kHeader[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";

// The body goes in unescaped, so a case can pass comments, CDATA or unbalanced tags exactly as
// written.
std::string xmlPlist(const std::string& body) { return kHeader + body + "</plist>"; }

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// A binary property list of the given objects (each its bytes) with
// one-byte references and two-byte offsets; object 0 is the top.
std::string binaryPlist(const std::vector<std::string>& objects) {
  // One empty array (0xA0) shows the layout: the 8-byte magic, the object at offset 8, the table
  // at 9 holding 00 08, then the 32-byte trailer, 43 bytes in all. One-byte references limit a
  // list to 256 objects, and two-byte offsets limit where an object may start to 65535.
  std::string out = "bplist00";
  std::vector<size_t> offsets;
  for (const auto& object : objects) {
    // The offset is taken before the object is appended, so it points at the object's marker byte.
    offsets.push_back(out.size());
    out += object;
  }
  size_t table = out.size();
  for (size_t offset : offsets) {
    out.push_back(static_cast<char>(offset >> 8));
    out.push_back(static_cast<char>(offset & 0xFF));
  }
  // The trailer starts here: six unused bytes, the offset width (2), the reference width (1), then
  // the object count, the top object's index and the table's position.
  out.append(6, '\0');
  out.push_back(2);
  out.push_back(1);
  // The trailer's numbers are big-endian, so the highest byte goes first, from a shift of 56 down
  // to 0.
  auto put8 = [&](uint64_t v) {
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>(v >> (8 * i)));
  };
  put8(objects.size());
  put8(0);
  put8(table);
  return out;
}

// Takes ints so that markers such as 0xA0 need no cast in the lists, and appends byte by byte so
// that a 0 stays in the string instead of ending it.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

}  // namespace

TEST(GuardedFile, ReadsOnlyARegularFileWithinTheCap) {
  TempDir dir;
  std::string info = xmlPropertyList(PlistValue{PlistDict{{"K", PlistValue{std::string("v")}}}});
  writeFile(dir / "regular", info);
  EXPECT_EQ(symlink((dir / "regular").c_str(), (dir / "link").c_str()), 0);
  // Exactly as long as the cap, which must still be read: the limit is inclusive.
  writeFile(dir / "at-cap", std::string(kGuardedFileMaxBytes, 'x'));

  GuardedRead regular = readGuardedFile(dir / "regular");
  EXPECT_EQ(regular.outcome, GuardedRead::Outcome::read);
  EXPECT_EQ(regular.bytes, info);
  // Equal to the bare permission bits, so the mode comes without the file type bits.
  EXPECT_EQ(regular.mode, 0644u);
  EXPECT_EQ(readGuardedFile(dir / "link").bytes, info);  // a link to a regular file is fine
  EXPECT_EQ(readGuardedFile(dir / "at-cap").bytes.size(), kGuardedFileMaxBytes);
  EXPECT_EQ(readGuardedFile(dir / "missing").outcome, GuardedRead::Outcome::missing);
  // Here a regular file stands where a directory is needed. The system reports that differently
  // from an absent name, but the outcome must be the same.
  EXPECT_EQ(readGuardedFile(dir / "regular/below").outcome, GuardedRead::Outcome::missing);
  // With a cap of 10 the longer file is refused whole; it is not cut to its first 10 bytes.
  EXPECT_EQ(readGuardedFile(dir / "regular", 10).outcome, GuardedRead::Outcome::rejected);

  for (const auto& c : hostileCases()) {
    // Deep nesting is a matter of content, and this call passes no check of the content, so those
    // two kinds are left to the bounds tests.
    if (c.kind == HostileKind::deepXML || c.kind == HostileKind::deepBinary) continue;
    SCOPED_TRACE(c.name);
    placeHostileFile(c.kind, dir / "hostile");
    GuardedRead read = readGuardedFile(dir / "hostile");
    EXPECT_EQ(read.outcome, GuardedRead::Outcome::rejected);
    EXPECT_EQ(read.bytes, "");
    EXPECT_FALSE(readPropertyListFile(dir / "hostile"));
  }
}

TEST(PropertyListBounds, DepthIsCheckedInBothForms) {
  // The limit is 256 levels, so 300 opening tags fail where they nest and pass where they are only
  // text, in a comment, CDATA or a processing instruction. The NUL case gives its length, 20,
  // because a plain C string would end at the NUL.
  struct Case {
    const char* name;
    std::string bytes;
    bool within;
  } cases[] = {
      {"XML at the limit", deepXMLPropertyList(256), true},
      {"XML one past it", deepXMLPropertyList(257), false},
      {"XML 50,000 deep", deepXMLPropertyList(50000), false},
      {"binary at the limit", deepBinaryPropertyList(256), true},
      {"binary one past it", deepBinaryPropertyList(257), false},
      {"binary 200,000 deep", deepBinaryPropertyList(200000), false},
      {"XML dictionaries",
       xmlPlist(repeated("<dict><key>k</key>", 300) + "<true/>" + repeated("</dict>", 300)), false},
      {"tags in a comment", xmlPlist("<!-- " + repeated("<array>", 300) + " --><true/>"), true},
      {"tags in CDATA", xmlPlist("<string><![CDATA[" + repeated("<dict>", 300) + "]]></string>"),
       true},
      {"tags in a processing instruction",
       xmlPlist("<?x " + repeated("<array>", 300) + "?><true/>"), true},
      {"empty elements", xmlPlist("<array>" + repeated("<array/><dict />", 300) + "</array>"),
       true},
      {"siblings, not nesting",
       xmlPlist("<array>" + repeated("<array></array>", 1000) + "</array>"), true},
      {"a NUL byte in XML", xmlPlist(std::string("<string>a\0b</string>", 20)), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(propertyListWithinBounds(c.bytes), c.within);
    // The parser must refuse what the check refuses. The reverse is not asserted in the loop:
    // being within bounds does not promise a well-formed list.
    if (!c.within) {
      EXPECT_FALSE(parsePropertyList(c.bytes));
    }
  }
  // What passes is what libplist then reads in full.
  auto parsed = parsePropertyList(deepBinaryPropertyList(256));
  ASSERT_TRUE(parsed);
  // Both forms of the same depth must give equal values, which shows that neither was cut short on
  // the way.
  EXPECT_EQ(*parsed, *parsePropertyList(deepXMLPropertyList(256)));
}

TEST(PropertyListBounds, BinaryObjectGraphIsWalkedSafely) {
  // In a marker the high half is the type and the low half the count: 0xA2 is an array of two
  // references, 0xD1 a dictionary of one pair, 0x53 a text of three bytes, 0x62 a UTF-16 text of
  // two units. A low half of 0xF means that the count follows as an integer.
  const std::string emptyArray = bytes({0xA0});
  // Thirty arrays, each holding the next one twice: a billion values once read.
  std::vector<std::string> doubling;
  // Object i refers to i + 1 twice, so 31 objects in 193 bytes unfold to 2^30 leaves. The nesting
  // is only 31 levels, so a depth limit of 256 would not stop it: the number of values visited has
  // to be bounded as well.
  for (int i = 0; i < 30; ++i) doubling.push_back(bytes({0xA2, i + 1, i + 1}));
  // This is object 30, the target of the last pair of references; without it the list would fail
  // for a reference out of range instead.
  doubling.push_back(emptyArray);
  struct Case {
    const char* name;
    std::string bytes;
    bool within;
  } cases[] = {
      {"one empty array", binaryPlist({emptyArray}), true},
      {"a shared object", binaryPlist({bytes({0xA2, 1, 1}), emptyArray}), true},
      {"an array holding itself", binaryPlist({bytes({0xA1, 0})}), false},
      {"a cycle of two", binaryPlist({bytes({0xA1, 1}), bytes({0xA1, 0})}), false},
      {"a dictionary holding itself", binaryPlist({bytes({0xD1, 1, 0}), bytes({0x51, 'k'})}),
       false},
      {"values doubling at every level", binaryPlist(doubling), false},
      {"a reference out of range", binaryPlist({bytes({0xA1, 7})}), false},
      {"a count past the end", binaryPlist({bytes({0xAF, 0x10, 200, 0})}), false},
      {"a NUL in a key",
       binaryPlist({bytes({0xD1, 1, 2}), bytes({0x53, 'a', 0, 'b'}), bytes({0x09})}), false},
      {"a NUL in a UTF-16 text", binaryPlist({bytes({0x62, 0, 'a', 0, 0})}), false},
      {"no trailer", "bplist00", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(propertyListWithinBounds(c.bytes), c.within);
    if (!c.within) {
      EXPECT_FALSE(parsePropertyList(c.bytes));
    }
  }
  // Sharing is not a cycle: both references to object 1 are followed, and each yields its own
  // empty array.
  auto shared = parsePropertyList(binaryPlist({bytes({0xA2, 1, 1}), emptyArray}));
  ASSERT_TRUE(shared);
  EXPECT_EQ(*shared, (PlistValue{PlistArray{PlistValue{PlistArray{}}, PlistValue{PlistArray{}}}}));
}

TEST(EscapedForLog, ControlCharactersAreShownEscapedAndTheRestKept) {
  // U+0085 is a control character written as two bytes, C2 85, and both are escaped, while C2 A0,
  // a lone C2 and a stray FF are kept. A backslash is kept too, so the result is meant for reading
  // and not for turning back.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain /a b/c.app", "plain /a b/c.app"},
      {"caf\xC3\xA9 \xE2\x9C\x93 \xFF", "caf\xC3\xA9 \xE2\x9C\x93 \xFF"},
      {"a\nb", "a\\nb"},
      {"a\r\tb", "a\\r\\tb"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7f"},
      {"nel\xC2\x85x", "nel\\xc2\\x85x"},
      {"nbsp\xC2\xA0x", "nbsp\xC2\xA0x"},
      {"back\\slash", "back\\slash"},
      {"cut\xC2", "cut\xC2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(escapedForLog(c.in), c.out);
  }
}

TEST(PropertyListBounds, AFileIsJudgedFromThePartsTheCheckLooksAt) {
  TempDir dir;
  // Deep only after the first 64 KiB: the first look cannot see it, the full check does.
  std::string lateDeep = xmlPlist("<array>" + std::string(70000, ' ') + repeated("<array>", 300) +
                                  repeated("</array>", 301));
  std::vector<std::string> doubling;
  for (int i = 0; i < 30; ++i) doubling.push_back(bytes({0xA2, i + 1, i + 1}));
  doubling.push_back(bytes({0xA0}));
  // False in mayBe means the file is surely out of bounds; true only leaves the decision to the
  // full check. That is why the late deep XML is true here and still yields no value below.
  struct Case {
    const char* name;
    std::string bytes;
    bool mayBe;
  } cases[] = {
      {"deep XML", deepXMLPropertyList(50000), false},
      {"deep binary", deepBinaryPropertyList(100000), false},
      {"binary at the limit", deepBinaryPropertyList(256), true},
      {"doubling binary", binaryPlist(doubling), false},
      {"XML deep beyond the first part", lateDeep, true},
      {"ordinary XML", xmlPropertyList(PlistValue{PlistDict{{"K", PlistValue{std::string("v")}}}}),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir / "file", c.bytes);
    int fd = open((dir / "file").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(propertyListFileMayBeWithinBounds(fd, c.bytes.size()), c.mayBe);
    close(fd);
    // Whatever the first look lets through, the full check still judges.
    EXPECT_EQ(readPropertyListFile(dir / "file").has_value(), propertyListWithinBounds(c.bytes));
  }

  size_t seenSize = 0;
  // The file left by the loop is the ordinary XML of the last case, regular and well under the
  // cap, so only the callback's false can cause this refusal.
  GuardedRead refused = readGuardedFile(dir / "file", kGuardedFileMaxBytes, [&](int, size_t size) {
    seenSize = size;
    return false;
  });
  EXPECT_EQ(refused.outcome, GuardedRead::Outcome::rejected);
  // EBADMSG marks a refusal by the callback.
  EXPECT_EQ(refused.error, EBADMSG);
  // The callback gets the full size of the file; as seenSize began at 0, this also proves that it
  // was called.
  EXPECT_EQ(seenSize, test_support::readFile(dir / "file").size());
}
