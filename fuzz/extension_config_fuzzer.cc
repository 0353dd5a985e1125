// The extension's configuration, from arbitrary Info.plist bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fernwatch/configuration.h"
#include "common/property_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto parsed = platform::parsePropertyList(bytes);
  platform::PlistDict info;
  if (parsed && parsed->asDict()) info = *parsed->asDict();
  std::optional<std::string> identifier;
  if (auto* value = platform::plistLookup(info, "CFBundleIdentifier"); value && value->asString()) {
    identifier = *value->asString();
  }
  auto configuration = finder_extension::configurationFromInfo(info, identifier);
  if (configuration.finderSyncIcon && configuration.finderSyncIcon->empty()) std::abort();
  if (configuration.finderSyncIconWeight.empty()) std::abort();
  (void)finder_extension::configurationLogLine(configuration);
  return 0;
}
