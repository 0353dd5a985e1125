#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/property_list.h"

// The texts of the Linux application registry: desktop entries
// (applications/<id>.desktop) and the default-handler list mimeapps.list.
// Plain text transformations; the files are read and written elsewhere.

namespace platform::desktop {

/// The key of a desktop entry that names the bundle it was written for.
inline constexpr std::string_view kBundleKey = "X-Brackwell-Bundle";

/// `text` as the value of a string key: backslash, newline, tab and carriage
/// return escaped, a leading space written as "\s".
std::string stringValue(std::string_view text);
/// Reverses stringValue.
std::string unescapedStringValue(std::string_view value);

/// `argument` as one argument of an Exec key, before the key's own string
/// escaping: in double quotes, with `"`, backquote, `$` and backslash escaped
/// by a backslash, and `%` doubled.
std::string execArgument(std::string_view argument);

/// The Exec command (before the key's string escaping) that starts
/// `executable` with the URL (%u) as its one argument.
std::string execCommand(const std::string& executable);


/// The URL schemes of an information dictionary: every text in
/// CFBundleURLTypes/CFBundleURLSchemes, in order, lower-cased, without
/// repeats; texts that are not schemes are left out.
std::vector<std::string> urlSchemes(const PlistDict& info);

/// Where the bundle's icon may lie, most preferred first: CFBundleIconFile in
/// Contents/Resources, as named when it ends in ".png" or ".svg", otherwise
/// with ".png" and then ".svg" appended. Empty when there is no such name.
std::vector<std::string> iconCandidates(const std::string& bundlePath, const PlistDict& info);

/// What the desktop entry of a client bundle says.
struct ClientEntry {
  std::string name;
  std::string executable;  // absolute path of the main executable
  std::vector<std::string> schemes;
  std::optional<std::string> icon;  // absolute path of a PNG or SVG file
  std::string bundlePath;
};

/// The text of the desktop entry of `entry`.
std::string entryText(const ClientEntry& entry);

/// The value of `key` in the [Desktop Entry] group of `text`, unescaped; none
/// when it has none.
std::optional<std::string> entryValue(std::string_view text, std::string_view key);

/// The desktop files named as the default of `mimeType` in the
/// [Default Applications] group of the mimeapps.list `text`, in order.
std::vector<std::string> defaultApplications(std::string_view text, std::string_view mimeType);

/// `text` with `desktopFile` as the one default of `mimeType`: the key's line
/// replaced in place, else added at the end of [Default Applications], which
/// is added at the end when missing. Every other line stays as it is.
std::string withDefault(std::string_view text, std::string_view mimeType,
                        std::string_view desktopFile);

/// `text` without `desktopFile` among the defaults of any type but those in
/// `keep`; a key left with no default goes, and so does a
/// [Default Applications] group left empty. Every other line stays as it is.
std::string withoutDefault(std::string_view text, std::string_view desktopFile,
                           const std::set<std::string>& keep = {});

/// "x-scheme-handler/" and `scheme`.
std::string schemeHandlerType(std::string_view scheme);

}  // namespace platform::desktop
