#pragma once

#include <memory>

namespace fm_host {

/// Calls `free` (g_object_unref, g_main_context_unref, ...) on what it is given.
template <class T, auto free>
struct GlibFree {
  void operator()(T* pointer) const { free(pointer); }
};

/// Owns a GLib object or value that outlives a scope (g_autoptr serves
/// within one): a member, or one handed from function to function.
template <class T, auto free>
using GlibOwned = std::unique_ptr<T, GlibFree<T, free>>;

}  // namespace fm_host
