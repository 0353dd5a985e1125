/*
 * Turns an information dictionary and a bundle identifier into a Configuration, and a
 * Configuration into one log line. Icon and weight are looked up here and must be non-empty text,
 * while the display name and the URL scheme come from extension_info.
 */
#include "fernwatch/configuration.h"

#include <algorithm>

namespace fernwatch {
namespace {

using common::PlistValue;

// Passes null through, so the result of a lookup can be handed in unchecked.
const std::string* textValue(const PlistValue* value) {
  return value ? value->asString() : nullptr;
}

const std::string* nonEmptyText(const PlistValue* value) {
  const std::string* text = textValue(value);
  return text && !text->empty() ? text : nullptr;
}

constexpr std::string_view kExtensionSuffix = ".FinderSync";

}  // namespace

Configuration configurationFromInfo(const common::PlistDict& info,
                                    const std::optional<std::string>& bundleIdentifier) {
  Configuration configuration;
  configuration.appDisplayName = common::extension_info::appDisplayName(info);
  if (const std::string* icon = nonEmptyText(common::plistLookup(info, "FinderSyncIcon"))) {
    configuration.finderSyncIcon = *icon;
  }
  if (const std::string* weight = nonEmptyText(common::plistLookup(info, "FinderSyncIconWeight"))) {
    configuration.finderSyncIconWeight = *weight;
  }
  configuration.urlScheme = common::extension_info::urlScheme(info);
  // "com.example.app.FinderSync" gives the parent "com.example.app"; an identifier without this
  // exact ending leaves the parent unset.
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
  // The substitute words appear in the log line alone: the optionals stay unset, so other readers
  // of the configuration must handle absence themselves.
  line += c.finderSyncIcon.value_or("terminal");
  return line;
}

}  // namespace fernwatch
