#include "common/property_list_bounds.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace common {
namespace {

// ---- XML form ----

bool isNameEnd(char c) {
  return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The element name right after "<" or "</" at `at`.
std::string_view elementName(std::string_view text, size_t at) {
  size_t end = at;
  while (end < text.size() && !isNameEnd(text[end])) ++end;
  return text.substr(at, end - at);
}

bool isContainer(std::string_view name) { return name == "dict" || name == "array"; }

bool xmlWithinBounds(std::string_view text, const PropertyListBounds& bounds) {
  // libplist's XML reader keeps a NUL byte in a text as it is.
  if (text.find('\0') != std::string_view::npos) return false;
  int depth = 0;
  size_t at = 0;
  while ((at = text.find('<', at)) != std::string_view::npos) {
    std::string_view rest = text.substr(at);
    // Parts that hold no elements, each skipped to its end; one left open
    // ends the file, and libplist will not read it.
    std::string_view closing;
    if (rest.starts_with("<!--")) {
      closing = "-->";
    } else if (rest.starts_with("<![CDATA[")) {
      closing = "]]>";
    } else if (rest.starts_with("<?")) {
      closing = "?>";
    } else if (rest.starts_with("<!")) {
      closing = ">";
    }
    if (!closing.empty()) {
      size_t end = text.find(closing, at + 2);
      if (end == std::string_view::npos) return true;
      at = end + closing.size();
      continue;
    }
    size_t tagEnd = text.find('>', at);
    if (tagEnd == std::string_view::npos) return true;
    if (rest.starts_with("</")) {
      if (isContainer(elementName(text, at + 2)) && depth > 0) --depth;
    } else if (isContainer(elementName(text, at + 1)) && text[tagEnd - 1] != '/') {
      if (++depth > bounds.maxDepth) return false;
    }
    at = tagEnd + 1;
  }
  return true;
}

// ---- binary form ----

// The bytes of a file in memory.
class MemoryBytes {
 public:
  explicit MemoryBytes(std::string_view bytes) : bytes_(bytes) {}
  size_t size() const { return bytes_.size(); }
  uint8_t operator[](size_t at) const { return static_cast<uint8_t>(bytes_[at]); }

 private:
  std::string_view bytes_;
};

// The bytes of an open file, read a page at a time when first looked at:
// a walk that fails early reads little of a large file.
class FileBytes {
 public:
  FileBytes(int fd, size_t size) : fd_(fd), size_(size) {}
  size_t size() const { return size_; }
  uint8_t operator[](size_t at) const {
    size_t page = at / kPage;
    auto found = pages_.find(page);
    if (found == pages_.end()) {
      std::string bytes(std::min(kPage, size_ - page * kPage), '\0');
      size_t filled = 0;
      while (filled < bytes.size()) {
        ssize_t n = pread(fd_, bytes.data() + filled, bytes.size() - filled,
                          static_cast<off_t>(page * kPage + filled));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          failed_ = true;
          break;
        }
        filled += static_cast<size_t>(n);
      }
      found = pages_.emplace(page, std::move(bytes)).first;
    }
    return static_cast<uint8_t>(found->second[at % kPage]);
  }
  /// Whether a read came short: the file changed under the walk.
  bool failed() const { return failed_; }

 private:
  static constexpr size_t kPage = 4096;
  int fd_;
  size_t size_;
  mutable std::unordered_map<size_t, std::string> pages_;
  mutable bool failed_ = false;
};

template <typename Bytes>
class BinaryPlist {
 public:
  explicit BinaryPlist(const Bytes& bytes) : bytes_(bytes) {}

  // Reads the trailer; false when it does not describe a usable table.
  bool readTrailer() {
    constexpr size_t kHeader = 8, kTrailer = 32;
    if (bytes_.size() < kHeader + kTrailer + 1) return false;
    size_t trailer = bytes_.size() - kTrailer;
    offsetSize_ = byteAt(trailer + 6);
    refSize_ = byteAt(trailer + 7);
    uint64_t count = number(trailer + 8, 8);
    uint64_t top = number(trailer + 16, 8);
    uint64_t table = number(trailer + 24, 8);
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return false;
    if (count == 0 || top >= count || table < kHeader || table >= trailer) return false;
    if (count > (trailer - table) / offsetSize_) return false;
    objectCount_ = count;
    topObject_ = top;
    tableOffset_ = table;
    return true;
  }

  uint64_t objectCount() const { return objectCount_; }
  uint64_t topObject() const { return topObject_; }

  // Where object `index` lies; none when past the objects. (libplist also
  // takes an offset into the header, and reads it as an object.)
  std::optional<size_t> objectOffset(uint64_t index) const {
    uint64_t offset = number(tableOffset_ + index * offsetSize_, offsetSize_);
    if (offset >= tableOffset_) return std::nullopt;
    return static_cast<size_t>(offset);
  }

  // An object's count of entries and where its contents begin: the low
  // nibble of the marker, or an integer object after it when that is 0xF.
  bool lengthAndStart(size_t offset, uint64_t& length, size_t& start) const {
    uint8_t marker = byteAt(offset);
    start = offset + 1;
    length = marker & 0x0F;
    if (length != 0x0F) return true;
    if (start >= tableOffset_) return false;
    uint8_t intMarker = byteAt(start);
    if ((intMarker & 0xF0) != 0x10 || (intMarker & 0x0F) > 3) return false;
    size_t size = size_t{1} << (intMarker & 0x0F);
    if (start + 1 + size > tableOffset_) return false;
    length = number(start + 1, size);
    start += 1 + size;
    return true;
  }

  bool fits(size_t start, uint64_t length, size_t unit) const {
    return length <= (tableOffset_ - start) / unit;
  }

  uint64_t reference(size_t at) const { return number(at, refSize_); }
  size_t refSize() const { return refSize_; }

  uint8_t byteAt(size_t at) const { return bytes_[at]; }

 private:
  uint64_t number(size_t at, size_t size) const {
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i) value = value << 8 | byteAt(at + i);
    return value;
  }

  const Bytes& bytes_;
  size_t offsetSize_ = 0, refSize_ = 0;
  uint64_t objectCount_ = 0, topObject_ = 0, tableOffset_ = 0;
};

// A text object that would hold a NUL once read: a byte 0 in an ASCII or
// UTF-8 text, a unit 0 in a UTF-16 one.
template <typename Bytes>
bool textHoldsNul(const BinaryPlist<Bytes>& plist, uint8_t type, size_t start, uint64_t length) {
  if (type == 0x5 || type == 0x7) {
    for (uint64_t i = 0; i < length; ++i) {
      if (plist.byteAt(start + i) == 0) return true;
    }
  } else if (type == 0x6) {
    for (uint64_t i = 0; i < length; ++i) {
      if (plist.byteAt(start + 2 * i) == 0 && plist.byteAt(start + 2 * i + 1) == 0) return true;
    }
  }
  return false;
}

template <typename Bytes>
bool binaryWithinBounds(const Bytes& bytes, const PropertyListBounds& bounds) {
  BinaryPlist<Bytes> plist(bytes);
  if (!plist.readTrailer()) return false;

  // One frame per container on the path from the top object; an object met
  // again on that path is a cycle. A shared object elsewhere is fine, but
  // counts each time it is reached, as the reader copies it each time.
  struct Frame {
    uint64_t object;
    size_t nextRef;
    uint64_t refsLeft;
  };
  std::vector<Frame> path;
  std::vector<bool> onPath(plist.objectCount(), false);
  size_t values = 0;
  // Writers share texts, numbers and dates, never containers, so each value
  // read costs the file at least its reference: more values than bytes can
  // only come from containers shared to blow a small file up.
  size_t maxValues = std::min(bounds.maxValues, bytes.size());

  uint64_t next = plist.topObject();
  for (;;) {
    if (++values > maxValues) return false;
    auto offset = plist.objectOffset(next);
    if (!offset) return false;
    uint8_t type = plist.byteAt(*offset) >> 4;
    uint64_t length = 0;
    size_t start = 0;
    bool container = type == 0xA || type == 0xC || type == 0xD;
    if (container || type == 0x5 || type == 0x6 || type == 0x7) {
      if (!plist.lengthAndStart(*offset, length, start)) return false;
    }
    if (type == 0x5 || type == 0x7 || type == 0x6) {
      if (!plist.fits(start, length, type == 0x6 ? 2 : 1)) return false;
      if (textHoldsNul(plist, type, start, length)) return false;
    }
    if (container) {
      uint64_t refs = type == 0xD ? length * 2 : length;
      if (type == 0xD && refs / 2 != length) return false;
      if (!plist.fits(start, refs, plist.refSize())) return false;
      if (onPath[next]) return false;
      if (static_cast<int>(path.size()) >= bounds.maxDepth) return false;
      onPath[next] = true;
      path.push_back({next, start, refs});
    }
    // The next object to visit: the next reference of the innermost
    // container that has one left, leaving the finished ones.
    while (!path.empty() && path.back().refsLeft == 0) {
      onPath[path.back().object] = false;
      path.pop_back();
    }
    if (path.empty()) return true;
    Frame& frame = path.back();
    next = plist.reference(frame.nextRef);
    frame.nextRef += plist.refSize();
    --frame.refsLeft;
    if (next >= plist.objectCount()) return false;
  }
}

}  // namespace

bool propertyListWithinBounds(std::string_view bytes, const PropertyListBounds& bounds) {
  if (bytes.size() >= 8 && bytes.substr(0, 6) == "bplist") {
    return binaryWithinBounds(MemoryBytes(bytes), bounds);
  }
  return xmlWithinBounds(bytes, bounds);
}

bool propertyListFileMayBeWithinBounds(int fd, size_t size, const PropertyListBounds& bounds) {
  constexpr size_t kXMLPrefix = size_t{64} << 10;
  std::string start(std::min(size, kXMLPrefix), '\0');
  size_t filled = 0;
  while (filled < start.size()) {
    ssize_t n = pread(fd, start.data() + filled, start.size() - filled, static_cast<off_t>(filled));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    filled += static_cast<size_t>(n);
  }
  if (size >= 8 && std::string_view(start).substr(0, 6) == "bplist") {
    FileBytes bytes(fd, size);
    return binaryWithinBounds(bytes, bounds) && !bytes.failed();
  }
  // What goes wrong in the first part goes wrong in the whole: the scan's
  // state there is the whole file's, and a part cut short passes.
  return xmlWithinBounds(start, bounds);
}

}  // namespace common
