#pragma once

#include <cstddef>
#include <string_view>

namespace common {

/// How deep a property list may nest (dictionaries and arrays inside one
/// another, the outermost counting as one) and, in the binary form where
/// objects can be shared, how many values it may expand to; never more
/// than the file has bytes.
struct PropertyListBounds {
  int maxDepth = 256;
  size_t maxValues = size_t{1} << 18;
};

/// Whether the property list in `bytes` stays within `bounds`, judged
/// without building it, so that nothing recursive ever sees a file that is
/// too deep. The binary form ("bplist" first) has its object graph walked
/// from the top object with a stack of its own: a reference out of range,
/// a cycle, too deep a path or too many values (shared containers read
/// once per reference) fails. The XML form has its
/// <dict> and <array> elements counted, comments, CDATA sections,
/// processing instructions and declarations skipped. Either form fails when
/// a text or key would hold a NUL byte, which libplist cannot hand out.
/// A pass says nothing of whether the rest is well formed.
bool propertyListWithinBounds(std::string_view bytes, const PropertyListBounds& bounds = {});

/// The same check on the open file `fd` of `size` bytes, reading only what
/// it looks at, so that a large file that fails early is never read whole:
/// the binary form is walked page by page as read; of the XML form only the
/// first 64 KiB are scanned, so a pass there is no pass for the whole file.
/// A false answer is certain: the file fails propertyListWithinBounds too
/// (or could not be read).
bool propertyListFileMayBeWithinBounds(int fd, size_t size, const PropertyListBounds& bounds = {});

}  // namespace common
