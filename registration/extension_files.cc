// The texts of the extension's registration: the activation file and the
// Thunar action, with the quoting each needs.
#include "registration/extension_files.h"

#include <string>
#include <string_view>

#include "common/extension_protocol.h"
#include "common/key_file.h"
#include "registration/desktop_entry.h"

namespace registration {

std::string shellQuote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string xmlEscape(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&apos;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string thunarLiteral(std::string_view text) {
  std::string literal;
  for (char c : text) {
    literal += c;
    if (c == '%') literal += '%';
  }
  return literal;
}

std::string activationExecArgument(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\' || c == '$' || c == '`') quoted += '\\';
    quoted += c;
  }
  return common::key_file::escaped(quoted + "\"");
}

std::string activationFileName(std::string_view identifier) {
  return std::string(identifier) + ".service";
}

std::string activationFileText(const Extension& extension, const std::string& clientBundle) {
  return "[" + std::string(kActivationGroup) + "]\nName=" + extension.identifier +
         "\nExec=" + activationExecArgument(extension.executable) + " --serve\n" +
         common::extension_protocol::kActivationMarkerKey + "=true\n" +
         std::string(registration::desktop::kBundleKey) + "=" +
         common::key_file::escaped(clientBundle) + "\n";
}

std::string thunarActionId(std::string_view identifier) {
  return "fernwatch-" + std::string(identifier);
}

std::string thunarAction(const Extension& extension) {
  // Thunar puts %f, the folder the window shows when the action is a toolbar
  // button, into the command already quoted; it expands field codes anywhere
  // in the command, inside quotes too, so the path's own % are doubled.
  std::string command = shellQuote(thunarLiteral(extension.executable)) + " open --target %f";
  // One action is both the toolbar button and the menu entry: it reads as
  // the menu entry does ("Open in <App>"), and is offered on folders and
  // files alike, as the open action takes either.
  return "<action>\n"
         "\t<icon>utilities-terminal</icon>\n"
         "\t<name>" +
         xmlEscape(extension.toolbarToolTip) +
         "</name>\n"
         "\t<submenu></submenu>\n"
         "\t<unique-id>" +
         xmlEscape(thunarActionId(extension.identifier)) +
         "</unique-id>\n"
         "\t<command>" +
         xmlEscape(command) +
         "</command>\n"
         "\t<description>" +
         xmlEscape(extension.toolbarToolTip) +
         "</description>\n"
         "\t<range></range>\n"
         "\t<patterns>*</patterns>\n"
         "\t<directories/>\n"
         "\t<audio-files/>\n"
         "\t<image-files/>\n"
         "\t<other-files/>\n"
         "\t<text-files/>\n"
         "\t<video-files/>\n"
         "</action>";
}

}  // namespace registration
