// The stamp reader on a file of any bytes, as --update meets in a bundle:
// it never reads outside the file, and a stamp it finds holds a program name
// and a version, neither empty nor holding a NUL.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/program_stamp.h"

namespace {

std::string readAt(void* context, uint64_t offset, size_t size) {
  auto* file = static_cast<std::string_view*>(context);
  if (offset >= file->size()) return {};
  return std::string(file->substr(offset, size));
}

void check(const std::optional<common::program_stamp::Stamp>& stamp) {
  if (!stamp) return;
  if (stamp->program.empty() || stamp->version.empty() ||
      stamp->program.find('\0') != std::string::npos ||
      stamp->version.find('\0') != std::string::npos) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view file(reinterpret_cast<const char*>(data), size);
  check(common::program_stamp::stampOfELF(readAt, &file));
  check(common::program_stamp::stampInNotes(file));
  (void)common::program_stamp::compareVersions(file.substr(0, size / 2), file.substr(size / 2));
  return 0;
}
