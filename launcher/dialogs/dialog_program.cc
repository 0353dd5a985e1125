#include "launcher/dialogs/dialog_program.h"

#include <algorithm>
#include <charconv>

#include "common/bundle_layout.h"

namespace launcher::dialogs::dialog_program {
namespace {

constexpr std::string_view kAlert = "alert";
constexpr std::string_view kOpenPanel = "open-panel";
constexpr std::string_view kApplicationType = "application";

std::string flag(bool value) { return value ? "1" : "0"; }

std::optional<bool> parseFlag(std::string_view text) {
  if (text == "1") return true;
  if (text == "0") return false;
  return std::nullopt;
}

std::optional<long> parseNumber(std::string_view text) {
  long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be one number: "12x" stops the conversion early and a value too large for
  // long sets the error, so both give none.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

bool hasType(const OpenPanel& panel, ContentType type) {
  const auto& types = panel.allowedContentTypes;
  return std::find(types.begin(), types.end(), type) != types.end();
}

bool isApplicationBundleName(std::string_view path) {
  return common::bundle_layout::isBundleName(common::bundle_layout::lastComponent(path));
}

}  // namespace

std::vector<std::string> alertArguments(const Alert& alert) {
  std::vector<std::string> out{std::string(kAlert),
                               std::to_string(static_cast<long>(alert.alertStyle)),
                               alert.messageText, alert.informativeText};
  // The buttons come last since their number varies, and keep their order, which the answer relies
  // on: the second one answers 1001.
  out.insert(out.end(), alert.buttons.begin(), alert.buttons.end());
  return out;
}

std::optional<Alert> parseAlertArguments(const std::vector<std::string>& arguments) {
  if (arguments.size() < 4 || arguments[0] != kAlert) return std::nullopt;
  auto style = parseNumber(arguments[1]);
  // These bounds are those of AlertStyle, so the cast below yields a named style; a new style
  // needs the upper one raised.
  if (!style || *style < 0 || *style > 2) return std::nullopt;
  Alert alert;
  alert.alertStyle = static_cast<AlertStyle>(*style);
  alert.messageText = arguments[2];
  alert.informativeText = arguments[3];
  alert.buttons.assign(arguments.begin() + 4, arguments.end());
  return alert;
}

std::vector<std::string> openPanelArguments(const OpenPanel& panel) {
  std::vector<std::string> out{std::string(kOpenPanel),
                               panel.title,
                               panel.message,
                               panel.prompt,
                               flag(panel.allowsMultipleSelection),
                               flag(panel.canChooseDirectories),
                               flag(panel.canChooseFiles)};
  for (ContentType type : panel.allowedContentTypes) {
    if (type == ContentType::application) out.emplace_back(kApplicationType);
  }
  return out;
}

std::optional<OpenPanel> parseOpenPanelArguments(const std::vector<std::string>& arguments) {
  // Seven fields are fixed: the kind, three texts and three flags. The types follow from index 7
  // on and may be absent.
  if (arguments.size() < 7 || arguments[0] != kOpenPanel) return std::nullopt;
  auto multiple = parseFlag(arguments[4]);
  auto directories = parseFlag(arguments[5]);
  auto files = parseFlag(arguments[6]);
  if (!multiple || !directories || !files) return std::nullopt;
  OpenPanel panel;
  panel.title = arguments[1];
  panel.message = arguments[2];
  panel.prompt = arguments[3];
  panel.allowsMultipleSelection = *multiple;
  panel.canChooseDirectories = *directories;
  panel.canChooseFiles = *files;
  for (size_t i = 7; i < arguments.size(); ++i) {
    // An unknown type refuses the whole list: skipping it could leave the types empty, which would
    // allow any file.
    if (arguments[i] != kApplicationType) return std::nullopt;
    panel.allowedContentTypes.push_back(ContentType::application);
  }
  return panel;
}

std::string formatReply(const Reply& reply) {
  // The newline is written even without a path, because parseReply refuses a reply that lacks it:
  // a plain cancel is "0\n".
  std::string out = std::to_string(reply.response) + "\n";
  if (reply.path) out += *reply.path;
  return out;
}

std::optional<Reply> parseReply(std::string_view output) {
  size_t newline = output.find('\n');
  if (newline == std::string_view::npos) return std::nullopt;
  auto response = parseNumber(output.substr(0, newline));
  if (!response) return std::nullopt;
  Reply reply{*response, std::nullopt};
  // Only the first newline separates, so a path may itself contain newlines.
  std::string_view path = output.substr(newline + 1);
  if (!path.empty()) {
    if (path.front() != '/' || path.find('\0') != std::string_view::npos) return std::nullopt;
    reply.path = std::string(path);
  }
  return reply;
}

bool panelAccepts(const OpenPanel& panel, std::string_view path, bool isDirectory) {
  if (isDirectory) {
    if (panel.canChooseDirectories) return true;
    // A bundle is a folder on disk but is offered as a file: "/Applications/X.app" passes here
    // even when folders can't be chosen.
    return panel.canChooseFiles && hasType(panel, ContentType::application) &&
           isApplicationBundleName(path);
  }
  // Once a type is listed, plain files are refused, since the one type there is stands for
  // bundles, which are folders.
  return panel.canChooseFiles && panel.allowedContentTypes.empty();
}

bool panelChoosesFoldersOnly(const OpenPanel& panel) {
  // The exact opposite of the plain file case in panelAccepts, so the two conditions must change
  // together.
  return !(panel.canChooseFiles && panel.allowedContentTypes.empty());
}

std::optional<std::string> notShownReason(int exitStatus, std::string_view firstErrorLine,
                                          const std::vector<std::string>& displays) {
  if (displays.empty()) return std::nullopt;
  if (exitStatus == kCannotStartStatus) {
    if (firstErrorLine.empty()) return "the dialog program could not start (status 127)";
    return std::string(firstErrorLine);
  }
  if (exitStatus != kNoDisplayStatus) return std::nullopt;
  std::string names;
  for (const std::string& display : displays) names += (names.empty() ? "" : " or ") + display;
  return "the dialog program could not open display " + names;
}

}  // namespace launcher::dialogs::dialog_program
