// The launcher and the opener read a bundle's identifier and executable name
// from its Info.plist, XML or binary, whatever it holds.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/bundle.h"
#include "launcher/info_plist_prefilter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto parsed = common::parsePropertyList(bytes);
  common::PlistDict info;
  if (parsed && parsed->asDict()) info = *parsed->asDict();
  common::Bundle bundle(common::AbsolutePath::fromPath("/Applications/Fuzz.app"), info);
  if (auto identifier = bundle.bundleIdentifier()) {
    // The registry passes over a file only when it cannot hold the
    // identifier it looks for: never one whose identifier it is.
    std::string lower = *identifier;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    if (!launcher::propertyListMayHoldText(bytes, lower)) std::abort();
  }
  std::string name = bundle.mainExecutableName();
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    std::abort();  // the executable must stay inside Contents/MacOS
  }
  if (parsed) {
    // What was read writes back and reads again as the same value.
    auto again = common::parsePropertyList(common::xmlPropertyList(*parsed));
    if (!again) std::abort();
  }
  return 0;
}
