#pragma once

#include <plist/plist.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace common {

/// Owns a libplist node tree.
struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistNode = std::unique_ptr<void, PlistFree>;

/// Owns what libplist hands out for the caller to free.
struct MallocFree {
  void operator()(void* p) const { std::free(p); }
};

/// The XML form of `node` as libplist writes it; none when it writes nothing.
std::optional<std::string> xmlOf(plist_t node);

}  // namespace common
