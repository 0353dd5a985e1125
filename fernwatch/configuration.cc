#include "fernwatch/configuration.h"

#include <algorithm>

namespace fernwatch {
namespace {

using common::PlistArray;
using common::PlistValue;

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

std::optional<std::string> firstURLScheme(const common::PlistDict& info) {
  const PlistArray* types =
      nonEmptyListOf(common::plistLookup(info, "CFBundleURLTypes"),
                     [](const PlistValue& entry) { return entry.asDict() != nullptr; });
  if (!types) return std::nullopt;
  const PlistArray* schemes =
      nonEmptyListOf(common::plistLookup(*types->front().asDict(), "CFBundleURLSchemes"),
                     [](const PlistValue& entry) { return entry.asString() != nullptr; });
  if (!schemes) return std::nullopt;
  return *schemes->front().asString();
}

constexpr std::string_view kExtensionSuffix = ".FinderSync";

}  // namespace

Configuration configurationFromInfo(const common::PlistDict& info,
                                    const std::optional<std::string>& bundleIdentifier) {
  Configuration configuration;
  if (const std::string* name = textValue(common::plistLookup(info, "AppDisplayName"))) {
    configuration.appDisplayName = *name;
  }
  if (const std::string* icon = nonEmptyText(common::plistLookup(info, "FinderSyncIcon"))) {
    configuration.finderSyncIcon = *icon;
  }
  if (const std::string* weight = nonEmptyText(common::plistLookup(info, "FinderSyncIconWeight"))) {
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

}  // namespace fernwatch
