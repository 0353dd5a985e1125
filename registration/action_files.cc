// The action files' names and texts.
#include "registration/action_files.h"

#include <string>
#include <string_view>

#include "common/extension_protocol.h"
#include "registration/desktop_entry.h"

namespace registration {
namespace {

// The entry is offered on one folder or one file: the open action takes
// either, and opens only the first of several.
constexpr char kMimeTypes[] = "inode/directory;all/allfiles;";
constexpr char kIcon[] = "utilities-terminal";

std::string keyLine(std::string_view key, std::string_view value) {
  return std::string(key) + "=" + desktop::stringValue(value) + "\n";
}

// The lines by which a file is ours and names its bundle.
std::string markerLines(const ActionSource& source) {
  return std::string(common::extension_protocol::kActivationMarkerKey) + "=true\n" +
         keyLine(desktop::kBundleKey, source.bundlePath);
}

std::string dolphinServiceMenu(const ActionSource& source) {
  return "[Desktop Entry]\n"
         "Type=Service\n"
         "MimeType=" +
         std::string(kMimeTypes) +
         "\n"
         "Actions=fernwatchOpen;\n"
         "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
         "X-KDE-MaxNumberOfUrls=1\n" +
         markerLines(source) + "\n[Desktop Action fernwatchOpen]\n" +
         keyLine("Name", source.title) + keyLine("Icon", kIcon) +
         "Exec=" + actionExec(source.executable) + "\n";
}

std::string fileManagerAction(const ActionSource& source) {
  return "[Desktop Entry]\n"
         "Type=Action\n" +
         keyLine("Name", source.title) + keyLine("Tooltip", source.title) + keyLine("Icon", kIcon) +
         "Profiles=fernwatchOpen;\n" + markerLines(source) +
         "\n[X-Action-Profile fernwatchOpen]\n"
         "MimeTypes=" +
         std::string(kMimeTypes) +
         "\n"
         "SelectionCount==1\n"
         "Exec=" +
         actionExec(source.executable) + "\n";
}

}  // namespace

namespace {
constexpr std::string_view kNamePrefix = "fernwatch-", kNameSuffix = ".desktop";
}  // namespace

std::string actionFileName(std::string_view identifier) {
  return std::string(kNamePrefix) + std::string(identifier) + std::string(kNameSuffix);
}

std::optional<std::string> actionFileIdentifier(std::string_view fileName) {
  if (!fileName.starts_with(kNamePrefix) || !fileName.ends_with(kNameSuffix)) return std::nullopt;
  return std::string(fileName.substr(kNamePrefix.size(),
                                     fileName.size() - kNamePrefix.size() - kNameSuffix.size()));
}

std::string actionExec(const std::string& executable) {
  // %f stays a field code: it is the one argument not quoted.
  return desktop::stringValue(desktop::execArgument(executable) + " open --target %f");
}

std::string actionFileText(ActionFormat format, const ActionSource& source) {
  return format == ActionFormat::dolphinServiceMenu ? dolphinServiceMenu(source)
                                                    : fileManagerAction(source);
}

}  // namespace registration
