#pragma once

#include <plist/plist.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "common/owned.h"

namespace common {

/// Owns a libplist node tree.
using PlistNode = Owned<void, plist_free>;

/// Releases what libplist hands out for the caller to free.
inline void freeMalloced(void* pointer) { std::free(pointer); }

/// Owns what libplist hands out for the caller to free.
template <class T>
using MallocOwned = Owned<T, freeMalloced>;

/// The XML form of `node` as libplist writes it; none when it writes nothing.
std::optional<std::string> xmlOf(plist_t node);

}  // namespace common
