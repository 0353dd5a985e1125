#include <glib.h>

#include <memory>

#include "fernwatch/url.h"

namespace fernwatch {

std::optional<URL> URL::withString(std::string_view text) {
  std::string owned(text);
  // GUri stops at an embedded NUL; such a text is no URI at all.
  if (owned.find('\0') != std::string::npos) return std::nullopt;
  // G_URI_FLAGS_ENCODED keeps escapes such as %26 and %3D as they are; with
  // the default flags GUri would decode them and change what the query says.
  std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(
      g_uri_parse(owned.c_str(), G_URI_FLAGS_ENCODED, nullptr), g_uri_unref);
  if (!uri) return std::nullopt;
  return URL(std::move(owned), g_uri_get_scheme(uri.get()));
}

}  // namespace fernwatch
