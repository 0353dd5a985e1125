/*
 * Works out how an application presents itself on D-Bus from its bundle's dictionary, falling back
 * to the bundle's file name and the caller's identifier. Both results pass through the UTF-8
 * repair last, whichever source they came from.
 */
#include "common/application_identity.h"

#include "common/bundle_layout.h"
#include "common/text.h"

namespace common {
namespace {

// Empty text counts as missing, as does a value of another type, so an empty CFBundleDisplayName
// gives way to CFBundleName.
std::optional<std::string> nonEmptyText(const std::optional<Bundle>& bundle, const char* key) {
  if (!bundle) return std::nullopt;
  const PlistValue* value = bundle->objectForInfoDictionaryKey(key);
  if (!value || !value->asString() || value->asString()->empty()) return std::nullopt;
  return *value->asString();
}

}  // namespace

ApplicationIdentity applicationIdentity(const AbsolutePath& bundleURL,
                                        const std::optional<Bundle>& bundle,
                                        std::string_view fallbackIdentifier) {
  ApplicationIdentity identity;
  if (auto name = nonEmptyText(bundle, "CFBundleDisplayName")) {
    identity.name = *name;
  } else if (auto name = nonEmptyText(bundle, "CFBundleName")) {
    identity.name = *name;
  } else {
    identity.name = bundle_layout::bundleBaseName(bundleURL.path());
  }
  // D-Bus strings must be valid UTF-8; names read from disk need not be.
  identity.name = text::validUTF8(identity.name);
  auto identifier = bundle ? bundle->bundleIdentifier() : std::nullopt;
  identity.desktopEntry =
      text::validUTF8(identifier ? *identifier : std::string(fallbackIdentifier));
  return identity;
}

}  // namespace common
