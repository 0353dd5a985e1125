#pragma once

#include <memory>

namespace common {

/// Calls `release` (plist_free, closedir, g_object_unref, ...) on what it is
/// given; stateless, so an Owned is one pointer wide.
template <class T, auto release>
struct ReleaseWith {
  void operator()(T* pointer) const { (void)release(pointer); }
};

/// Owns a handle that a C library hands out with the call that releases it:
/// a member, one handed from function to function, or one in a scope.
template <class T, auto release>
using Owned = std::unique_ptr<T, ReleaseWith<T, release>>;

}  // namespace common
