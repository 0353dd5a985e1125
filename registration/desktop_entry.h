#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/key_file.h"
#include "common/names.h"
#include "common/property_list.h"

// The texts of the Linux application registry: desktop entries
// (applications/<id>.desktop) and the default-handler list mimeapps.list.
// Plain text transformations; the files are read and written elsewhere.

namespace registration::desktop {

/// The key-file group of a desktop entry, which holds its mark (and that of
/// the file managers' action files).
inline constexpr std::string_view kEntryGroup = "Desktop Entry";

/// The key that names the bundle a file was written for: in its desktop
/// entry, its file managers' action files and its extension's activation file.
inline constexpr std::string_view kBundleKey = common::names::kBundleMarkerKey;

/// The keys of a desktop entry that record the icon files the registration
/// installed (each "<path below the data folder>:<SHA-256 of its bytes>") and
/// the folders it made for them (each a path below the data folder), so that
/// a later registration or removal touches only those.
inline constexpr std::string_view kIconsKey = "X-Brackwell-Icons";
inline constexpr std::string_view kMadeFoldersKey = "X-Brackwell-Made-Folders";
/// The same for the folders made below the configuration folder (Thunar's).
inline constexpr std::string_view kMadeConfigFoldersKey = "X-Brackwell-Made-Config-Folders";

/// The key of the last line of a desktop entry as the registration writes
/// it: the SHA-256 of every line before it, so that an edit by someone else
/// (a menu editor's) can be told from the registration's own text.
inline constexpr std::string_view kDigestKey = "X-Brackwell-Digest";

/// `text` with its digest line added.
std::string sealed(std::string text);
/// What the digest line of a desktop entry says of it: written so by the
/// registration (`intact`), changed since (`edited`), or written before
/// entries were sealed (`unsealed`).
enum class Seal { intact, edited, unsealed };
Seal sealOf(std::string_view text);

/// One icon file recorded in a desktop entry.
struct InstalledIcon {
  std::string path;    // below the data folder
  std::string digest;  // lower-case hex SHA-256 of its bytes
  friend bool operator==(const InstalledIcon&, const InstalledIcon&) = default;
};

/// The lower-case hex SHA-256 of `bytes`.
std::string digestOf(std::string_view bytes);

/// The icons that the desktop entry `text` records; none when it has no
/// record (an entry written before icons were recorded).
std::optional<std::vector<InstalledIcon>> installedIcons(std::string_view text);

/// The folders that the desktop entry `text` records as made by the
/// registration, under `key` (below the data folder, or with
/// kMadeConfigFoldersKey the configuration folder).
std::vector<std::string> madeFolders(std::string_view text, std::string_view key = kMadeFoldersKey);

/// `text` as the value of a string key (the shared key-file rule).
inline std::string stringValue(std::string_view text) { return common::key_file::escaped(text); }

/// `argument` as one argument of an Exec key, before the key's own string
/// escaping: in double quotes, with `"`, backquote, `$` and backslash escaped
/// by a backslash, and `%` doubled.
std::string execArgument(std::string_view argument);

/// `argument` as one argument of an Exec key where it needs quoting (it
/// holds a character the Desktop Entry rules reserve: space, tab, newline,
/// `"`, `'`, `\`, `>`, `<`, `~`, `|`, `&`, `;`, `$`, `*`, `?`, `#`, `(`, `)`,
/// backquote), else as it stands with `%` doubled: xdg-open's generic mode
/// takes quotes as part of the program's name.
std::string execWord(std::string_view argument);

/// The Exec command (before the key's string escaping) that starts
/// `executable` with the URL (%u) as its one argument.
std::string execCommand(const std::string& executable);

/// The URL schemes of an information dictionary: every text in
/// CFBundleURLTypes/CFBundleURLSchemes, in order, lower-cased, without
/// repeats; texts that are not schemes are left out.
std::vector<std::string> urlSchemes(const common::PlistDict& info);

/// The freedesktop main categories of the bundle's LSApplicationCategoryType
/// ("public.app-category.<name>"), by a table of the platform's names; none
/// for a bundle without one or with a name the table does not know.
std::vector<std::string> mainCategories(const common::PlistDict& info);
/// The names of that table, in its order (sorted, as its lookup requires).
std::vector<std::string_view> categoryTableNames();

/// Where the bundle's icon may lie, most preferred first: CFBundleIconFile in
/// Contents/Resources, as named when it ends in ".png" or ".svg", otherwise
/// with ".png" and then ".svg" appended. Empty when there is no such name.
std::vector<std::string> iconCandidates(const std::string& bundlePath,
                                        const common::PlistDict& info);

/// What the desktop entry of a client bundle says.
struct ClientEntry {
  std::string name;
  std::string executable;  // absolute path of the main executable
  std::vector<std::string> schemes;
  std::optional<std::string> icon;  // the icon's name in the theme (or an absolute path)
  std::string bundlePath;
  std::vector<InstalledIcon> installedIcons;
  std::vector<std::string> madeFolders;
  /// The freedesktop main categories, for the menus that file entries by them.
  std::vector<std::string> categories = {};
  std::vector<std::string> madeConfigFolders = {};
  /// The bundle identifier: the Wayland app_id and X11 WM_CLASS of the
  /// runtime's windows, by which a desktop ties them to the entry.
  std::string identifier = {};
};

/// The keys by which a desktop ties a client's windows and launches to its
/// entry, as entryText writes them for `identifier`: StartupWMClass (the
/// runtime's WM_CLASS, where the file name alone does not tie an X11 window)
/// and StartupNotify (a launch hands the runtime a startup id).
std::vector<std::pair<std::string, std::string>> windowKeys(const std::string& identifier);

/// The text of the desktop entry of `entry`: also TryExec (a deleted bundle
/// leaves no dead menu entry), the window keys, X-GNOME-UsesNotifications
/// (GNOME lists the client in its notification settings), and the record of
/// the icons installed and the folders made for them.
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

/// Which defaults withoutDefault takes `desktopFile` out of.
enum class Removal {
  /// Every x-scheme-handler/* list (unregistering: the file is gone).
  fromEverySchemeList,
  /// Only x-scheme-handler/* keys whose one default it is, as registering
  /// writes them (a scheme the bundle no longer declares).
  whereItIsTheOnlyDefault,
};

/// `text` without `desktopFile` among the scheme defaults of any type but
/// those in `keep`, as `removal` says; a key left with no default goes, and
/// so does a [Default Applications] group left empty. Other types (a user's
/// own `image/png=...`), comments and every other line stay byte for byte.
std::string withoutDefault(std::string_view text, std::string_view desktopFile,
                           const std::set<std::string>& keep = {},
                           Removal removal = Removal::fromEverySchemeList);

/// Whether the desktop entry `text` offers to handle `mimeType` (it is in its
/// MimeType list) and is not hidden (Hidden=true counts as deleted).
bool handlesType(std::string_view text, std::string_view mimeType);

/// The size folder of the hicolor theme for a PNG of `width` x `height`:
/// "<n>x<n>" with n its size when it is one of the theme's standard sizes,
/// otherwise the nearest standard size (the larger side counts).
std::string hicolorSizeFolder(unsigned width, unsigned height);

/// The width and height of a PNG file's bytes; none when they are no PNG.
std::optional<std::pair<unsigned, unsigned>> pngSize(std::string_view bytes);

/// "x-scheme-handler/" and `scheme`.
std::string schemeHandlerType(std::string_view scheme);

}  // namespace registration::desktop
