#include "common/open_failure.h"

#include <algorithm>

#include "common/key_file.h"
#include "common/text.h"

namespace common::open_failure {
namespace {

constexpr std::string_view kExtensionSuffix = ".FinderSync";

// Trailing slashes go first, so "/home/a/" gives "a". The loop stops at one character, which keeps
// the root as "/" rather than an empty name.
std::string itemName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  if (path.size() > 1 && slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return text::validUTF8(path);
}

std::string whatHappened(Reason reason, const std::string& scheme) {
  switch (reason) {
    case Reason::noHandler:
      return "no application handles " + scheme + ": links";
    case Reason::handlerFailed:
      return "the application for " + scheme + ": links could not be started";
    case Reason::extensionUnreachable:
      return "its Finder extension could not be reached";
    case Reason::extensionBusy:
      return "its Finder extension is busy with other opens";
  }
  return "";
}

// Registering again mends what is missing or damaged; a busy extension needs
// nothing mended.
std::string whatToDo(Reason reason) {
  return reason == Reason::extensionBusy ? "Try again in a moment." : "Run bundle-register again.";
}

// The name becomes part of a file path in the icon candidates, so a slash or a dot segment could
// lead out of the icon folder.
bool isPlainIconName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

Message message(std::string_view clientName, std::string_view itemPath, Reason reason,
                std::string_view scheme) {
  std::string item = "\u201c" + itemName(itemPath) + "\u201d";
  // The summary is plain text: a line break, an escape sequence or a bidi
  // override in a folder's name would rearrange what the user reads.
  return {"Could not open " + text::plainTextShown(item),
          text::validUTF8(clientName) + " could not open " + item + ": " +
              whatHappened(reason, text::validUTF8(scheme)) + ". " + whatToDo(reason)};
}

Message forService(const Message& message, const std::vector<std::string>& capabilities) {
  bool bodyMarkup =
      std::find(capabilities.begin(), capabilities.end(), "body-markup") != capabilities.end();
  // The body stays unescaped here, since a service without markup would show the escapes
  // themselves. Pass the result of message only once, or the body is escaped twice.
  if (!bodyMarkup) return message;
  return {message.summary, text::markupEscaped(message.body)};
}

std::optional<std::string> clientIdentifier(std::string_view extensionIdentifier) {
  // The suffix alone is refused too, as it would leave an empty identifier; "a.b.FinderSync" gives
  // "a.b".
  if (!extensionIdentifier.ends_with(kExtensionSuffix) ||
      extensionIdentifier.size() == kExtensionSuffix.size()) {
    return std::nullopt;
  }
  extensionIdentifier.remove_suffix(kExtensionSuffix.size());
  return std::string(extensionIdentifier);
}

ClientFace clientFace(
    std::string_view identifier, const std::optional<std::string>& desktopEntry,
    std::string_view fallbackName,
    const std::function<std::vector<std::string>(const std::string&)>& iconCandidates,
    const std::function<bool(const std::string&)>& isFile) {
  ClientFace face{text::validUTF8(fallbackName), "", ""};
  if (!desktopEntry) return face;
  face.desktopEntry = text::validUTF8(identifier);
  constexpr std::string_view kGroup = "Desktop Entry";
  if (auto name = key_file::rawValue(*desktopEntry, kGroup, "Name")) {
    std::string unescaped = key_file::unescaped(*name);
    // An empty Name= keeps the fallback name.
    if (!unescaped.empty()) face.name = text::validUTF8(unescaped);
  }
  if (auto icon = key_file::rawValue(*desktopEntry, kGroup, "Icon")) {
    std::string name = key_file::unescaped(*icon);
    // A name that is not UTF-8 is dropped, not repaired: the repaired text would name a different
    // file.
    if (isPlainIconName(name) && text::isValidUTF8(name)) {
      for (const std::string& candidate : iconCandidates(name)) {
        if (isFile(candidate)) {
          face.icon = candidate;
          break;
        }
      }
    }
  }
  return face;
}

}  // namespace common::open_failure
