#pragma once

#include <string_view>

// The naming rules that the programs share: names on the session bus, the
// ids of desktop entries, URL schemes. Plain functions of their text.

namespace common::names {

/// The key by which a desktop entry or action file written by bundle-register
/// names, in its main group, the client bundle it was written for.
inline constexpr std::string_view kBundleMarkerKey = "X-Brackwell-Bundle";

/// The factory application's bundle identifier, spelled as it spells it: the
/// only spelling that names the factory whenever a bundle has it.
inline constexpr std::string_view kFactoryBundleIdentifier = "com.dulmex.Zephrane";

/// Whether `name` may be a well-known name on the bus: at most 255 bytes,
/// two or more elements joined by dots, each non-empty, of [A-Za-z0-9_-]
/// and not starting with a digit.
bool isValidBusName(std::string_view name);

/// Whether `identifier` may name a desktop file (`<identifier>.desktop`): the
/// desktop entry rules ask for the form of a well-known bus name.
inline bool isValidDesktopFileId(std::string_view identifier) { return isValidBusName(identifier); }

/// Whether `name` is a bus interface name: as a well-known name, but its
/// elements hold no '-'.
bool isValidInterfaceName(std::string_view name);

/// Whether `name` is a bus member name: at most 255 bytes of [A-Za-z0-9_],
/// not empty and not starting with a digit.
bool isValidMemberName(std::string_view name);

/// Whether `scheme` is a URL scheme: a letter, then letters, digits, '+', '-' or '.'.
bool isURLScheme(std::string_view scheme);

/// Whether `text` holds a C0 control character or DEL.
bool hasControlCharacter(std::string_view text);

/// Whether `text` can stand in a text file of the desktop (desktop entries,
/// activation files, uca.xml): UTF-8 without control characters.
bool fitsTextFile(std::string_view text);

}  // namespace common::names
