#include "fernwatch/configuration.h"

#include <algorithm>

namespace finder_extension {
namespace {

using platform::PlistArray;
using platform::PlistValue;

const std::string* textValue(const PlistValue* value) {
  return value ? value->asString() : nullptr;
}

const std::string* nonEmptyText(const PlistValue* value) {
  const std::string* text = textValue(value);
  return text && !text->empty() ? text : nullptr;
}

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

std::optional<std::string> firstURLScheme(const platform::PlistDict& info) {
  const PlistArray* types =
      nonEmptyListOf(platform::plistLookup(info, "CFBundleURLTypes"),
                     [](const PlistValue& entry) { return entry.asDict() != nullptr; });
  if (!types) return std::nullopt;
  const PlistArray* schemes =
      nonEmptyListOf(platform::plistLookup(*types->front().asDict(), "CFBundleURLSchemes"),
                     [](const PlistValue& entry) { return entry.asString() != nullptr; });
  if (!schemes) return std::nullopt;
  return *schemes->front().asString();
}

constexpr std::string_view kExtensionSuffix = ".FinderSync";

}  // namespace

Configuration configurationFromInfo(const platform::PlistDict& info,
                                    const std::optional<std::string>& bundleIdentifier) {
  Configuration configuration;
  if (const std::string* name = textValue(platform::plistLookup(info, "AppDisplayName"))) {
    configuration.appDisplayName = *name;
  }
  if (const std::string* icon = nonEmptyText(platform::plistLookup(info, "FinderSyncIcon"))) {
    configuration.finderSyncIcon = *icon;
  }
  if (const std::string* weight =
          nonEmptyText(platform::plistLookup(info, "FinderSyncIconWeight"))) {
    configuration.finderSyncIconWeight = *weight;
  }
  configuration.urlScheme = firstURLScheme(info);
  if (bundleIdentifier && bundleIdentifier->ends_with(kExtensionSuffix)) {
    configuration.parentBundleIdentifier =
        bundleIdentifier->substr(0, bundleIdentifier->size() - kExtensionSuffix.size());
  }
  return configuration;
}

std::string configurationLogLine(const Configuration& c) {
  std::string line = "FinderSyncExtension config loaded - App: ";
  line += c.appDisplayName;
  line += ", Scheme: ";
  line += c.urlScheme.value_or("none");
  line += ", BundleID: ";
  line += c.parentBundleIdentifier.value_or("unknown");
  line += ", Icon: ";
  line += c.finderSyncIcon.value_or("terminal");
  return line;
}

}  // namespace finder_extension
