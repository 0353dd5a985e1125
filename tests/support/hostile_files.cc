/*
 * Makes the inputs that a property-list reader must cope with, and puts them where it will look.
 * The two generators only build bytes in memory, while placeHostileFile clears the path, makes its
 * parents and then creates the one entry that the kind calls for. hostileCases gives tests a table
 * to loop over, so the same check can run against each kind.
 */
#include "tests/support/hostile_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "common/guarded_file.h"
#include "tests/support/test_support.h"

namespace test_support {

const std::vector<HostileCase>& hostileCases() {
  static const std::vector<HostileCase> cases{
      {HostileKind::deepXML, "deep XML"},
      {HostileKind::deepBinary, "deep binary"},
      {HostileKind::directory, "directory"},
      {HostileKind::fifo, "FIFO"},
      {HostileKind::devZero, "symbolic link to /dev/zero"},
      {HostileKind::oversize, "oversize"},
  };
  return cases;
}

std::string deepXMLPropertyList(int depth) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
  // A level costs 7 bytes to open and 8 to close, so 16 per level covers the text without
  // regrowth: 50,000 levels make 750,000 bytes of tags. A negative depth would turn into a huge
  // size here.
  xml.reserve(xml.size() + 16 * static_cast<size_t>(depth) + 16);
  for (int i = 0; i < depth; ++i) xml += "<array>";
  for (int i = 0; i < depth; ++i) xml += "</array>";
  return xml + "\n</plist>\n";
}

std::string deepBinaryPropertyList(int depth) {
  // Object i is an array holding object i + 1; the last one is empty.
  // References and offsets take three bytes each.
  auto put = [](std::string& out, uint64_t value, int size) {
    // Writes the highest byte first, as the format wants: 258 in three bytes becomes 00 01 02.
    for (int i = size - 1; i >= 0; --i) out.push_back(static_cast<char>(value >> (8 * i)));
  };
  std::string out = "bplist00";
  std::vector<uint64_t> offsets;
  for (int i = 0; i < depth; ++i) {
    offsets.push_back(out.size());
    if (i + 1 < depth) {
      // The low half of the marker is the element count. With depth 2, object 0 is A1 00 00 01 at
      // offset 8, object 1 is A0 at 12, and the offset table starts at 13.
      out.push_back(static_cast<char>(0xA1));
      put(out, static_cast<uint64_t>(i + 1), 3);
    } else {
      out.push_back(static_cast<char>(0xA0));
    }
  }
  uint64_t table = out.size();
  for (uint64_t offset : offsets) put(out, offset, 3);
  // Readers find the trailer by counting 32 bytes back from the end: 6 of padding, two sizes, then
  // three 8-byte numbers.
  out.append(6, '\0');
  out.push_back(3);  // offset size
  out.push_back(3);  // reference size
  put(out, static_cast<uint64_t>(depth), 8);
  put(out, 0, 8);  // top object
  put(out, table, 8);
  return out;
}

void placeHostileFile(HostileKind kind, const std::string& path, const common::PlistDict& info) {
  // Must come first: mkfifo and create_symlink fail on an existing path. A symbolic link is
  // removed itself, not its target.
  std::filesystem::remove_all(path);
  makeDirectories(std::filesystem::path(path).parent_path());
  switch (kind) {
    case HostileKind::deepXML:
      writeFile(path, deepXMLPropertyList(50000));
      return;
    case HostileKind::deepBinary:
      writeFile(path, deepBinaryPropertyList(100000));
      return;
    case HostileKind::directory:
      makeDirectories(path);
      return;
    case HostileKind::fifo:
      if (mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo " + path);
      return;
    case HostileKind::devZero:
      std::filesystem::create_symlink("/dev/zero", path);
      return;
    case HostileKind::oversize: {
      common::PlistDict padded = info;
      padded.emplace_back("Padding",
                          common::PlistValue{std::string(common::kGuardedFileMaxBytes + 1, 'x')});
      writeFile(path, common::xmlPropertyList(common::PlistValue{padded}));
      return;
    }
  }
}

}  // namespace test_support
