#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/system_error.h"
#include "common/version.h"

// Which of our programs a file is, and of which version: an ELF note that
// the launcher and the extension carry, read without running the file.
//
//   owner "Brackwell", type 1, descriptor "<program>\0<version>\0"
//
// A client bundle's executables may be copies of the installed programs;
// `bundle-register --update` tells an old copy from a new one by this note
// alone, never by a file's name.

namespace common::program_stamp {

inline constexpr char kNoteOwner[] = "Brackwell";
inline constexpr uint32_t kNoteType = 1;

/// An ELF note as it lies in the file, for a descriptor of `DescSize` bytes.
template <size_t DescSize>
struct Note {
  uint32_t nameSize;
  uint32_t descSize;
  uint32_t type;
  char name[(sizeof(kNoteOwner) + 3) / 4 * 4];
  char desc[(DescSize + 3) / 4 * 4];
};

/// Gives the program that expands it its stamp: `program` (a string literal)
/// at this build's version. The section is kept through --gc-sections and
/// through the package's stripping (which drops only ".note").
#define BRACKWELL_PROGRAM_STAMP(program)                                                          \
  [[gnu::used, gnu::retain, gnu::section(".note.brackwell.program"),                              \
    gnu::aligned(4)]] const ::common::program_stamp::Note<sizeof(program "\0" BRACKWELL_VERSION)> \
      kBrackwellProgramStamp {                                                                    \
    sizeof(::common::program_stamp::kNoteOwner), sizeof(program "\0" BRACKWELL_VERSION),          \
        ::common::program_stamp::kNoteType, "Brackwell", program "\0" BRACKWELL_VERSION           \
  }

/// What a stamp says.
struct Stamp {
  std::string program;
  std::string version;
  friend bool operator==(const Stamp&, const Stamp&) = default;
};

/// The stamp among the notes of one note segment (`notes`, its bytes, in
/// this machine's byte order), or none.
std::optional<Stamp> stampInNotes(std::string_view notes);

/// Reads `size` bytes at `offset`; fewer (or none) at the end or on failure.
using ReadAt = std::string (*)(void* context, uint64_t offset, size_t size);

/// The stamp of an ELF file of this machine's class and byte order, found in
/// its note segments through `read`; none for any other file.
std::optional<Stamp> stampOfELF(ReadAt read, void* context);

/// Orders two versions of dot-separated decimal numbers ("0.2.0" < "0.10.0",
/// "1.0" == "1.0.0"); none when either is not of that form.
std::optional<std::strong_ordering> compareVersions(std::string_view a, std::string_view b);

/// The stamp of the regular file at `path` (a link at `path` is not
/// followed: O_NOFOLLOW); none for a file without one.
Result<std::optional<Stamp>> readStamp(const std::string& path);
/// The same for the file `name` in the open folder `folder` (or AT_FDCWD).
Result<std::optional<Stamp>> readStampAt(int folder, const std::string& name);

}  // namespace common::program_stamp
