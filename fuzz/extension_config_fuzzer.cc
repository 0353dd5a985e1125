// The extension's configuration, from arbitrary Info.plist bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/property_list.h"
#include "fernwatch/configuration.h"

// Parses the input as a property list, builds a configuration and its log line from it, and aborts
// when the icon is present but empty or the icon weight is empty.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto parsed = common::parsePropertyList(bytes);
  common::PlistDict info;
  // Input that fails to parse, or whose root is no dictionary, leaves info empty, so the defaults
  // are checked too.
  if (parsed && parsed->asDict()) info = *parsed->asDict();
  std::optional<std::string> identifier;
  if (auto* value = common::plistLookup(info, "CFBundleIdentifier"); value && value->asString()) {
    identifier = *value->asString();
  }
  auto configuration = fernwatch::configurationFromInfo(info, identifier);
  if (configuration.finderSyncIcon && configuration.finderSyncIcon->empty()) std::abort();
  if (configuration.finderSyncIconWeight.empty()) std::abort();
  (void)fernwatch::configurationLogLine(configuration);
  return 0;
}
