/*
 * Finds a program's stamp in an ELF file and orders version numbers. stampOfELF checks the file
 * header, walks the program headers and hands each note segment of acceptable size to
 * stampInNotes, until one yields a stamp. All file access goes through the caller's read function,
 * and a short read counts as no data.
 */
#include "common/program_stamp.h"

#include <elf.h>
#include <link.h>

#include <cstring>
#include <vector>

namespace common::program_stamp {
namespace {

// Bounds on what a file may make the reader read: far above our programs'
// (a dozen program headers, notes of a few hundred bytes).
constexpr size_t kMaxProgramHeaders = 256;
constexpr size_t kMaxNoteSegment = 64 * 1024;

// Rounds up to the 4-byte alignment of note fields: 5 becomes 8, and 8 stays 8.
size_t padded(size_t size) { return (size + 3) / 4 * 4; }

std::optional<uint64_t> number(std::string_view digits) {
  // Eighteen digits are at most 10^18 - 1, which fits in 64 bits, so the multiplication below
  // cannot overflow.
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

// Trailing zeros are dropped so that "1.0" and "1.0.0" both become {1}; the first number stays, so
// "0.0" is {0}.
std::optional<std::vector<uint64_t>> components(std::string_view version) {
  std::vector<uint64_t> parts;
  while (true) {
    size_t dot = version.find('.');
    auto part = number(version.substr(0, dot));
    if (!part) return std::nullopt;
    parts.push_back(*part);
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  while (parts.size() > 1 && parts.back() == 0) parts.pop_back();
  return parts;
}

}  // namespace

std::optional<Stamp> stampInNotes(std::string_view notes) {
  constexpr size_t kHeader = 3 * sizeof(uint32_t);
  while (notes.size() >= kHeader) {
    uint32_t header[3];
    std::memcpy(header, notes.data(), kHeader);
    notes.remove_prefix(kHeader);
    size_t nameSize = padded(header[0]);
    size_t descSize = padded(header[1]);
    // The name is checked first, so the subtraction cannot wrap below zero.
    if (nameSize > notes.size() || descSize > notes.size() - nameSize) return std::nullopt;
    std::string_view name = notes.substr(0, header[0]);
    std::string_view desc = notes.substr(nameSize, header[1]);
    notes.remove_prefix(nameSize + descSize);
    // The owner is compared with its terminating NUL, which the name size in the header counts: 10
    // bytes for nine letters.
    if (header[2] != kNoteType || name != std::string_view(kNoteOwner, sizeof(kNoteOwner))) {
      continue;
    }
    // "<program>\0<version>\0", nothing else.
    size_t end = desc.find('\0');
    if (end == std::string_view::npos || desc.empty() || desc.back() != '\0') return std::nullopt;
    // For "prog\0" followed by "1.2\0", end is 4 and the size 9, so 3 bytes from position 5 are
    // taken. When the only NUL is the last byte, the start is the descriptor's end and the version
    // comes out empty, which the next check refuses.
    std::string_view version = desc.substr(end + 1, desc.size() - end - 2);
    if (end == 0 || version.empty() || version.find('\0') != std::string_view::npos) {
      return std::nullopt;
    }
    return Stamp{std::string(desc.substr(0, end)), std::string(version)};
  }
  return std::nullopt;
}

std::optional<Stamp> stampOfELF(ReadAt read, void* context) {
  std::string bytes = read(context, 0, sizeof(ElfW(Ehdr)));
  if (bytes.size() != sizeof(ElfW(Ehdr))) return std::nullopt;
  ElfW(Ehdr) header;
  std::memcpy(&header, bytes.data(), sizeof header);
  const unsigned char self[] = {ELFMAG0, ELFMAG1, ELFMAG2, ELFMAG3};
  // The structures are copied in this machine's own layout, so a file of another class, byte order
  // or entry size would be misread.
  if (std::memcmp(header.e_ident, self, sizeof self) != 0 ||
      header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
      header.e_ident[EI_DATA] !=
          (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB) ||
      header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum > kMaxProgramHeaders) {
    return std::nullopt;
  }
  bytes = read(context, header.e_phoff, size_t{header.e_phnum} * sizeof(ElfW(Phdr)));
  if (bytes.size() != size_t{header.e_phnum} * sizeof(ElfW(Phdr))) return std::nullopt;
  for (size_t i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) segment;
    std::memcpy(&segment, bytes.data() + i * sizeof segment, sizeof segment);
    if (segment.p_type != PT_NOTE || segment.p_filesz > kMaxNoteSegment) continue;
    std::string notes = read(context, segment.p_offset, segment.p_filesz);
    if (notes.size() != segment.p_filesz) continue;
    if (auto stamp = stampInNotes(notes)) return stamp;
  }
  return std::nullopt;
}

std::optional<std::strong_ordering> compareVersions(std::string_view a, std::string_view b) {
  auto left = components(a);
  auto right = components(b);
  if (!left || !right) return std::nullopt;
  // Vectors compare number by number: {0, 2} is less than {0, 10}, though as text "2" sorts after
  // "10".
  return *left <=> *right;
}

}  // namespace common::program_stamp
