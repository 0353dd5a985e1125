#include <glib.h>

#include "fernwatch/url.h"

namespace fernwatch {

std::optional<URL> URL::withString(std::string_view text) {
  std::string owned(text);
  // GUri stops at an embedded NUL; such a text is no URI at all.
  if (owned.find('\0') != std::string::npos) return std::nullopt;
  // G_URI_FLAGS_ENCODED keeps escapes such as %26 and %3D as they are; with
  // the default flags GUri would decode them and change what the query says.
  g_autoptr(GUri) uri = g_uri_parse(owned.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) return std::nullopt;
  return URL(std::move(owned), g_uri_get_scheme(uri));
}

}  // namespace fernwatch
