#include "tests/support/extension_world.h"

#include <cstdlib>

#include "tests/support/registry_world.h"

namespace test_support {

using platform::PlistArray;
using platform::PlistDict;
using platform::PlistValue;

ExtensionWorld::ExtensionWorld(const PlistDict& info) {
  copyExecutable(binDir() + "/Fernwatch", executable);
  writeInfoPlist(appex, info);
  makeDirectories(home);
  makeDirectories(dataHome + "/applications");
  makeDirectories(configHome);
  makeDirectories(dataDirs);
  copyExecutable(fixturePath("url_recorder"), recorder);
}

void ExtensionWorld::registerHandler(const std::string& scheme,
                                     const std::string& desktopId) const {
  writeFile(dataHome + "/applications/" + desktopId + ".desktop",
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Test handler\n"
            "Exec=\"" +
                recorder +
                "\" %u\n"
                "MimeType=x-scheme-handler/" +
                scheme +
                ";\n"
                "NoDisplay=true\n");
  writeFile(configHome + "/mimeapps.list",
            "[Default Applications]\nx-scheme-handler/" + scheme + "=" + desktopId + ".desktop\n");
}

std::vector<std::string> ExtensionWorld::environment() const {
  const char* path = std::getenv("PATH");
  return {"HOME=" + home, std::string("PATH=") + (path ? path : "/usr/bin:/bin"),
          "XDG_DATA_HOME=" + dataHome, "XDG_CONFIG_HOME=" + configHome,
          "XDG_DATA_DIRS=" + dataDirs};
}

RunResult ExtensionWorld::run(const std::vector<std::string>& request) const {
  std::vector<std::string> argv{executable};
  argv.insert(argv.end(), request.begin(), request.end());
  return test_support::run(executable, argv, environment());
}

std::vector<std::vector<std::string>> ExtensionWorld::handlerRuns() const {
  return recordedArguments(recorder);
}

PlistDict extensionInfo(const std::string& displayName, const std::vector<std::string>& schemes,
                        const std::string& identifier) {
  PlistDict info{{"CFBundleIdentifier", PlistValue{identifier}},
                 {"AppDisplayName", PlistValue{displayName}}};
  if (!schemes.empty()) {
    PlistArray list;
    for (const auto& s : schemes) list.push_back(PlistValue{s});
    info.emplace_back("CFBundleURLTypes",
                      PlistValue{PlistArray{PlistValue{
                          PlistDict{{"CFBundleURLSchemes", PlistValue{std::move(list)}}}}}});
  }
  return info;
}

bool staysUnencoded(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= '0' && byte <= '9') ||
         std::string_view("-._~!$'()*,:@/?").find(static_cast<char>(byte)) !=
             std::string_view::npos;
}

std::string expectedOpenURL(const std::string& scheme, const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = scheme + "://open?arg=";
  for (unsigned char byte : path) {
    if (staysUnencoded(byte)) {
      url.push_back(static_cast<char>(byte));
    } else {
      url += {'%', kHex[byte >> 4], kHex[byte & 15]};
    }
  }
  return url;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return lines;
}

}  // namespace test_support
