/*
 * Works out the name and desktop entry under which a bundle appears to others, from its info
 * dictionary where possible. The name falls through display name, bundle name and folder name, and
 * the identifier falls back to a constant. Both pass through validUTF8 last, whichever source
 * supplied them.
 */
#include "platform/text.h"
#include "platform/user_notifications_linux.h"

namespace platform::freedesktop {
namespace {

constexpr const char* kFallbackIdentifier = "com.zephrane.app";

// D-Bus strings must be valid UTF-8; names read from disk need not be.
std::string validUTF8(const std::string& text) {
  return text::isValidUTF8(text) ? text : text::validUTF8(text);
}

// An empty string counts as missing, so the caller moves on to its next source.
std::optional<std::string> nonEmptyText(const std::optional<Bundle>& bundle, const char* key) {
  if (!bundle) return std::nullopt;
  const PlistValue* value = bundle->objectForInfoDictionaryKey(key);
  if (!value || !value->asString() || value->asString()->empty()) return std::nullopt;
  return *value->asString();
}

}  // namespace

ApplicationIdentity applicationIdentity(const FileURL& bundleURL,
                                        const std::optional<Bundle>& bundle) {
  ApplicationIdentity identity;
  if (auto name = nonEmptyText(bundle, "CFBundleDisplayName")) {
    identity.name = *name;
  } else if (auto name = nonEmptyText(bundle, "CFBundleName")) {
    identity.name = *name;
  } else {
    const std::string& path = bundleURL.path();
    // Without a slash, rfind gives npos and adding 1 wraps to 0, keeping the whole path.
    // "/opt/Demo.app" becomes "Demo.app", then "Demo".
    identity.name = path.substr(path.rfind('/') + 1);
    if (identity.name.ends_with(".app")) identity.name.resize(identity.name.size() - 4);
  }
  identity.name = validUTF8(identity.name);
  auto identifier = bundle ? bundle->bundleIdentifier() : std::nullopt;
  identity.desktopEntry = validUTF8(identifier ? *identifier : kFallbackIdentifier);
  return identity;
}

}  // namespace platform::freedesktop
