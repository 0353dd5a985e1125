/*
 * Refuses a registration whose identifier matches another one in everything but ASCII case. The
 * factory's identifier is compared first, then the user's installed entries, where the bundle an
 * entry records decides whether the clash counts. Nothing is written here: the first clash found
 * ends the search and becomes the text of the problem.
 */
#include "registration/identifier_spelling.h"

#include "common/names.h"
#include "common/text.h"

namespace registration {

std::optional<common::Problem> spellingRefusal(const Resolution& r) {
  if (r.removal()) return std::nullopt;
  const std::string& identifier = r.client.identifier;
  using common::text::equalIgnoringASCIICase;
  std::string_view factory = common::names::kFactoryBundleIdentifier;
  if (identifier != factory && equalIgnoringASCIICase(identifier, factory)) {
    return common::Problem{r.client.argument + ": the identifier " + identifier +
                           " is the factory's, " + std::string(factory) + ", in another spelling"};
  }
  const std::string own = r.client.desktopFileName();
  for (const InstalledEntry& other : r.installed) {
    if (!other.user || other.id == own || !equalIgnoringASCIICase(other.id, own)) continue;
    auto bundle = valueIn(other.text, kEntryOwnership.group, desktop::kBundleKey);
    // The bundle's own entry under an earlier spelling is replaced, and one
    // whose bundle is gone is no one's.
    if (!bundle || *bundle == r.client.bundlePath || !r.snapshot.bundlesThere.contains(*bundle)) {
      continue;
    }
    // Names equal but for case have the same length, so cutting at this identifier's length drops
    // the ending: Org.Foo.desktop gives Org.Foo.
    std::string first = other.id.substr(0, identifier.size());
    return common::Problem{r.client.argument + ": the identifier " + identifier +
                           " differs only in case from " + first + ", registered for " + *bundle};
  }
  return std::nullopt;
}

}  // namespace registration
