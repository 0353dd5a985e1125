/*
 * Checks the stamp that carries a program's name and version in an ELF note: finding it in raw
 * note bytes, reading it from files, and comparing the versions. The raw bytes are put together
 * here by note(), so that damaged and foreign notes can be tried without building a program for
 * each. The last test reads the built programs themselves and compares them with the version the
 * build defines.
 */
#include "common/program_stamp.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/test_support.h"

using namespace common::program_stamp;

namespace {

// Lays out one ELF note: the sizes of owner and description, the type, then both texts. The sizes
// in the header are those before padding, while the next field starts after it.
std::string note(const std::string& owner, uint32_t type, const std::string& desc) {
  auto pad = [](std::string s) {
    // Rounds up to a multiple of four: 10 bytes become (10 + 3) / 4 * 4 = 12, while 16 stay 16.
    s.resize((s.size() + 3) / 4 * 4, '\0');
    return s;
  };
  uint32_t header[3] = {static_cast<uint32_t>(owner.size()), static_cast<uint32_t>(desc.size()),
                        type};
  std::string bytes(reinterpret_cast<const char*>(header), sizeof header);
  return bytes + pad(owner) + pad(desc);
}

// The length is given so that the closing NUL stays part of the owner: nine letters and the NUL
// make 10.
const std::string kOwner("Brackwell\0", 10);

}  // namespace

// A description holds the program and the version, each closed by a NUL: 9 + 1 + 5 + 1 = 16 bytes.
// The literals are split after \0 because "\00" would be read as a single octal escape. The cut
// row keeps 20 of 12 + 12 + 16 = 40 bytes, so it ends inside the owner while the header still
// promises more.
TEST(ProgramStamp, FoundAmongTheNotesOfASegment) {
  const std::string gnu = note(std::string("GNU\0", 4), 3, std::string(20, 'x'));
  struct Case {
    const char* name;
    std::string notes;
    std::optional<Stamp> stamp;
  } cases[] = {
      {"ours alone",
       note(kOwner, 1,
            std::string("Brackwell\0"
                        "0.2.0\0",
                        16)),
       Stamp{"Brackwell", "0.2.0"}},
      {"after another note",
       gnu + note(kOwner, 1,
                  std::string("Fernwatch\0"
                              "1.10.3\0",
                              17)),
       Stamp{"Fernwatch", "1.10.3"}},
      {"another owner only", gnu, std::nullopt},
      {"our owner, another type",
       note(kOwner, 2,
            std::string("Brackwell\0"
                        "0.2.0\0",
                        16)),
       std::nullopt},
      {"owner without its NUL",
       note("Brackwell", 1,
            std::string("Brackwell\0"
                        "0.2.0\0",
                        16)),
       std::nullopt},
      {"no version", note(kOwner, 1, std::string("Brackwell\0", 10)), std::nullopt},
      {"no program",
       note(kOwner, 1,
            std::string("\0"
                        "0.2.0\0",
                        7)),
       std::nullopt},
      {"not NUL-terminated", note(kOwner, 1, "Brackwell"), std::nullopt},
      {"a size past the end",
       note(kOwner, 1,
            std::string("Brackwell\0"
                        "0.2.0\0",
                        16))
           .substr(0, 20),
       std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stampInNotes(c.notes), c.stamp);
  }
}

// The parts are compared as numbers, so 0.10.0 comes after 0.9.0, and missing parts count as zero,
// so 1.0 equals 1.0.0. A text with an empty part or anything but numbers has no order, not even
// against itself less the suffix.
TEST(ProgramStamp, VersionsCompareByTheirNumbers) {
  struct Case {
    const char *a, *b;
    std::optional<std::strong_ordering> order;
  } cases[] = {
      {"0.2.0", "0.2.0", std::strong_ordering::equal},
      {"0.1.9", "0.2.0", std::strong_ordering::less},
      {"0.10.0", "0.9.0", std::strong_ordering::greater},
      {"1.0", "1.0.0", std::strong_ordering::equal},
      {"1.0.1", "1.0", std::strong_ordering::greater},
      {"0.2.0~rc1", "0.2.0", std::nullopt},
      {"", "0.2.0", std::nullopt},
      {"0..2", "0.2.0", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(compareVersions(c.a, c.b), c.order);
  }
}

// Two kinds of absence are kept apart: a file that can be examined but has no stamp gives an empty
// optional, as does a directory, while a missing file is an error. The script mentions the name
// and version as plain text, which must not count.
TEST(ProgramStamp, TheBuiltProgramsCarryTheirsAndOtherFilesNone) {
  test_support::TempDir dir;
  test_support::writeFile(dir / "script", "#!/bin/sh\necho Brackwell 0.2.0\n", 0755);
  // Only the four magic bytes, so there is no complete ELF header to read. The literal is split
  // because E is a hexadecimal digit and would be taken into the \x escape.
  test_support::writeFile(dir / "short",
                          "\x7f"
                          "ELF",
                          0755);
  struct Case {
    std::string path;
    std::optional<Stamp> stamp;
  } cases[] = {
      {test_support::binDir() + "/Brackwell", Stamp{"Brackwell", BRACKWELL_VERSION}},
      {test_support::binDir() + "/Fernwatch", Stamp{"Fernwatch", BRACKWELL_VERSION}},
      {test_support::binDir() + "/bundle-open", std::nullopt},
      {dir / "script", std::nullopt},
      {dir / "short", std::nullopt},
      {dir.path(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto stamp = readStamp(c.path);
    ASSERT_TRUE(stamp) << stamp.error().line();
    EXPECT_EQ(stamp.value(), c.stamp);
  }
  EXPECT_FALSE(readStamp(dir / "missing"));
}
