// The open URL's encoding: any path bytes give a URL that parses, whose
// argument decodes back to exactly those bytes.
#include <glib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fernwatch/open_action.h"
#include "fernwatch/url.h"

// Encodes the input as a path, checks the encoded characters and that the URL keeps its text
// through parsing, then decodes with GLib rather than the project's own code.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path(reinterpret_cast<const char*>(data), size);
  std::string encoded = fernwatch::percentEncodePath(path);
  for (unsigned char c : encoded) {
    if (c <= 0x20 || c >= 0x7f || c == '#' || c == '&' || c == '+' || c == '=') std::abort();
  }
  std::string text = fernwatch::openURLText("fuzzscheme", path);
  auto url = fernwatch::URL::withString(text);
  if (!url || url->absoluteString() != text) std::abort();

  gsize length = 0;
  GBytes* decoded =
      g_uri_unescape_bytes(encoded.c_str(), static_cast<gssize>(encoded.size()), nullptr, nullptr);
  if (!decoded) std::abort();
  const void* bytes = g_bytes_get_data(decoded, &length);
  // For an empty path the lengths alone decide: g_bytes_get_data may return null for zero bytes,
  // and memcmp must not be given a null pointer even with length 0.
  bool same =
      length == path.size() && (length == 0 || std::memcmp(bytes, path.data(), length) == 0);
  g_bytes_unref(decoded);
  if (!same) std::abort();
  return 0;
}
