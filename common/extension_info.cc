/*
 * Looks values up in an already parsed property list and turns them into the display name, the
 * menu title and the URL scheme. Each lookup checks the value's kind before using it, so a missing
 * key and a value of the wrong kind end the same way: in the default name, or in no scheme.
 */
#include "common/extension_info.h"

#include <algorithm>

namespace common::extension_info {
namespace {

// A non-empty list whose every entry passes `entryHasKind`; anything else
// (another kind, a mixed list, an empty list) counts as no list.
template <typename Predicate>
const PlistArray* nonEmptyListOf(const PlistValue* value, Predicate entryHasKind) {
  const PlistArray* list = value ? value->asArray() : nullptr;
  if (!list || list->empty() || !std::all_of(list->begin(), list->end(), entryHasKind)) {
    return nullptr;
  }
  return list;
}

}  // namespace

std::string appDisplayName(const PlistDict& info) {
  const PlistValue* value = plistLookup(info, "AppDisplayName");
  const std::string* name = value ? value->asString() : nullptr;
  return name ? *name : std::string(kDefaultAppDisplayName);
}

std::optional<std::string> urlScheme(const PlistDict& info) {
  const PlistArray* types =
      nonEmptyListOf(plistLookup(info, "CFBundleURLTypes"),
                     [](const PlistValue& entry) { return entry.asDict() != nullptr; });
  if (!types) return std::nullopt;
  // The list check has already shown that the first entry is a dictionary, so asDict() is not null
  // here. One stray non-dictionary further on would have rejected the whole list.
  const PlistArray* schemes =
      nonEmptyListOf(plistLookup(*types->front().asDict(), "CFBundleURLSchemes"),
                     [](const PlistValue& entry) { return entry.asString() != nullptr; });
  if (!schemes) return std::nullopt;
  return *schemes->front().asString();
}

std::string openInTitle(std::string_view appDisplayName) {
  return "Open in " + std::string(appDisplayName);
}

}  // namespace common::extension_info
