#pragma once

#include <string>
#include <string_view>

#include "registration/client.h"

// The texts registration writes for a client's Finder extension: the D-Bus
// activation file that starts the extension process under the extension
// bundle's identifier, and the Thunar custom action that plays the
// extension's toolbar item, with the quoting each needs. The activation file
// carries the mark of the client bundle it was written for.
namespace registration {

/// `text` quoted for a shell-style command line (single quotes).
std::string shellQuote(std::string_view text);
/// `text` with the five XML special characters written as entities.
std::string xmlEscape(std::string_view text);
/// `text` with Thunar's field-code character written as "%%", so that Thunar
/// expands nothing in it (it expands field codes inside quotes too).
std::string thunarLiteral(std::string_view text);
/// `text` as one argument of an activation file's Exec as dbus-daemon reads
/// it: in double quotes with `"`, `\`, `$` and backquote escaped by a
/// backslash (its shell-like splitting), then key-file escaped (its reading of
/// the value turns "\\" into "\").
std::string activationExecArgument(std::string_view text);

/// The key-file group of an activation file, which holds its mark.
inline constexpr std::string_view kActivationGroup = "D-BUS Service";

/// The name of the activation file of the extension `identifier`: "<identifier>.service".
std::string activationFileName(std::string_view identifier);
/// The activation file: Name, Exec (the executable with --serve), the marker
/// and the client bundle it was written for.
std::string activationFileText(const Extension& extension, const std::string& clientBundle);

/// The unique id of the extension's Thunar action.
std::string thunarActionId(std::string_view identifier);
/// The extension's Thunar action: one <action> element, no final newline.
std::string thunarAction(const Extension& extension);

}  // namespace registration
