#include "registration/identifier_spelling.h"

#include "common/names.h"
#include "common/text.h"

namespace registration {

std::optional<std::string> spellingRefusal(const Planning& p) {
  if (p.removal) return std::nullopt;
  const std::string& identifier = p.client.identifier;
  using common::text::equalIgnoringASCIICase;
  std::string_view factory = common::names::kFactoryBundleIdentifier;
  if (identifier != factory && equalIgnoringASCIICase(identifier, factory)) {
    return p.client.argument + ": the identifier " + identifier + " is the factory's, " +
           std::string(factory) + ", in another spelling";
  }
  const std::string own = p.client.desktopFileName();
  for (const InstalledEntry& other : p.installed) {
    if (!other.user || other.id == own || !equalIgnoringASCIICase(other.id, own)) continue;
    auto bundle = valueIn(other.text, "Desktop Entry", desktop::kBundleKey);
    // The bundle's own entry under an earlier spelling is replaced, and one
    // whose bundle is gone is no one's.
    if (!bundle || *bundle == p.client.bundlePath || !p.snapshot.bundlesThere.contains(*bundle)) {
      continue;
    }
    std::string first = other.id.substr(0, identifier.size());
    return p.client.argument + ": the identifier " + identifier + " differs only in case from " +
           first + ", registered for " + *bundle;
  }
  return std::nullopt;
}

}  // namespace registration
