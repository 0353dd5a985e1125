/*
 * Turns values from a bundle's property list into desktop entry text, reads such text back, and
 * edits the default-handler list. The text that entryText builds is complete except for its
 * digest, which has to be added last because it covers all that stands before it; sealOf later
 * splits the text at that same point. The two editors of the default-handler list split the text
 * into lines that keep their own ends, change or drop single lines, and join the rest unchanged.
 * No state is shared: each function works from its arguments and the constant tables.
 */
#include "registration/desktop_entry.h"

#include <glib.h>

#include <algorithm>

#include "common/names.h"
#include "common/text.h"

namespace registration::desktop {

using common::PlistDict;
using common::plistLookup;
using common::PlistValue;

namespace {

constexpr std::string_view kDefaultGroup = "Default Applications";
constexpr std::string_view kSchemeTypePrefix = "x-scheme-handler/";

using common::key_file::entryOf;
using common::key_file::groupName;
using common::key_file::listItems;

// A line as it will be written back: its text and its own end.
struct OwnedLine {
  std::string text;
  std::string end;
};

// Copies each line out of the parsed text, so that the editors can change, move or drop lines
// without touching the caller's buffer.
std::vector<OwnedLine> ownedLines(std::string_view text) {
  std::vector<OwnedLine> lines;
  for (const auto& line : common::key_file::linesOf(text)) {
    lines.push_back({std::string(line.text), std::string(line.end)});
  }
  return lines;
}

std::string joined(const std::vector<OwnedLine>& lines) {
  std::string text;
  for (const OwnedLine& line : lines) text += line.text + line.end;
  return text;
}

// Each item is followed by ";", the last one too: key "k" with items "a" and "b" gives "k=a;b;".
// Items go in as they are, without escaping.
std::string listLine(std::string_view key, const std::vector<std::string>& items) {
  std::string line(key);
  line += '=';
  for (const std::string& item : items) line += item + ";";
  return line;
}

}  // namespace

std::string execArgument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    // The percent sign is doubled rather than given a backslash, because it belongs to the field
    // codes and not to the quoting. For example, a"b% becomes "a\"b%%" with its outer quotes.
    if (c == '%') {
      quoted += "%%";
      continue;
    }
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::vector<std::string> urlSchemes(const PlistDict& info) {
  std::vector<std::string> schemes;
  const PlistValue* types = plistLookup(info, "CFBundleURLTypes");
  // A missing key and a value of the wrong type are treated alike: here they end the search with
  // no schemes, and further down they skip just that one type or item.
  if (!types || !types->asArray()) return schemes;
  for (const PlistValue& type : *types->asArray()) {
    if (!type.asDict()) continue;
    const PlistValue* list = plistLookup(*type.asDict(), "CFBundleURLSchemes");
    if (!list || !list->asArray()) continue;
    for (const PlistValue& item : *list->asArray()) {
      if (!item.asString() || !common::names::isURLScheme(*item.asString())) continue;
      std::string scheme = common::text::loweredASCII(*item.asString());
      // The comparison is made on the lowered text, so "HTTP" and "http" give one entry. The
      // linear search keeps the order of first appearance.
      if (std::find(schemes.begin(), schemes.end(), scheme) == schemes.end()) {
        schemes.push_back(scheme);
      }
    }
  }
  return schemes;
}

namespace {

// The platform's application categories (LSApplicationCategoryType, after
// "public.app-category.") and the freedesktop main categories of each, sorted
// by name; a name without a fitting main category is not listed.
struct CategoryRow {
  std::string_view name;
  std::string_view categories;  // ';'-separated, as the key lists them
};
constexpr CategoryRow kCategoryTable[] = {
    {"action-games", "Game"},
    {"adventure-games", "Game"},
    {"arcade-games", "Game"},
    {"board-games", "Game"},
    {"business", "Office"},
    {"card-games", "Game"},
    {"casino-games", "Game"},
    {"developer-tools", "Development"},
    {"dice-games", "Game"},
    {"education", "Education"},
    {"educational-games", "Game"},
    {"entertainment", "AudioVideo"},
    {"family-games", "Game"},
    {"finance", "Office"},
    {"games", "Game"},
    {"graphics-design", "Graphics"},
    {"kids-games", "Game"},
    {"medical", "Science"},
    {"music", "AudioVideo;Audio"},
    {"music-games", "Game"},
    {"news", "Network"},
    {"photography", "Graphics"},
    {"productivity", "Office"},
    {"puzzle-games", "Game"},
    {"racing-games", "Game"},
    {"reference", "Education"},
    {"role-playing-games", "Game"},
    {"simulation-games", "Game"},
    {"social-networking", "Network"},
    {"sports-games", "Game"},
    {"strategy-games", "Game"},
    {"trivia-games", "Game"},
    {"utilities", "Utility"},
    {"video", "AudioVideo;Video"},
    {"weather", "Utility"},
    {"word-games", "Game"},
};
constexpr std::string_view kCategoryPrefix = "public.app-category.";

}  // namespace

std::vector<std::string_view> categoryTableNames() {
  std::vector<std::string_view> names;
  for (const CategoryRow& row : kCategoryTable) names.push_back(row.name);
  return names;
}

std::vector<std::string> mainCategories(const PlistDict& info) {
  const PlistValue* value = plistLookup(info, "LSApplicationCategoryType");
  if (!value || !value->asString() || !value->asString()->starts_with(kCategoryPrefix)) return {};
  std::string_view name = std::string_view(*value->asString()).substr(kCategoryPrefix.size());
  // lower_bound yields the first row not less than the name, which for an unknown name is a
  // neighbour or the end; "gardening" lands on "graphics-design". Hence both tests below. A row
  // added out of byte order could make the search miss names.
  auto row = std::lower_bound(std::begin(kCategoryTable), std::end(kCategoryTable), name,
                              [](const CategoryRow& r, std::string_view n) { return r.name < n; });
  if (row == std::end(kCategoryTable) || row->name != name) return {};
  std::vector<std::string> categories;
  for (size_t start = 0; start < row->categories.size();) {
    // The last piece has no ";" after it, so find returns npos and min cuts it to the length.
    // "AudioVideo;Audio" (16 characters) gives 0 to 10, then 11 to 16, and start becomes 17, which
    // ends the loop.
    size_t end = std::min(row->categories.find(';', start), row->categories.size());
    categories.emplace_back(row->categories.substr(start, end - start));
    start = end + 1;
  }
  return categories;
}

std::vector<std::string> iconCandidates(const std::string& bundlePath, const PlistDict& info) {
  const PlistValue* value = plistLookup(info, "CFBundleIconFile");
  if (!value || !value->asString()) return {};
  const std::string& name = *value->asString();
  // The name must be a single path component: a slash or a dot name could lead out of the
  // Resources folder or name a folder instead of a file.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    return {};
  }
  std::string resources = bundlePath + "/Contents/Resources/";
  // The test is case-sensitive and knows just these two endings, so "App.icns" is tried as
  // "App.icns.png" and then "App.icns.svg".
  if (name.ends_with(".png") || name.ends_with(".svg")) return {resources + name};
  return {resources + name + ".png", resources + name + ".svg"};
}

std::string execWord(std::string_view argument) {
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  // An empty argument has to be quoted too, since without the quotes nothing would be left of it
  // in the command.
  if (argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos) {
    return execArgument(argument);
  }
  std::string word;
  for (char c : argument) {
    word += c;
    if (c == '%') word += '%';
  }
  return word;
}

std::string hicolorSizeFolder(unsigned width, unsigned height) {
  static constexpr unsigned kSizes[] = {16, 22, 24, 32, 48, 64, 96, 128, 256, 512};
  unsigned size = std::max(width, height);
  unsigned best = kSizes[0];
  for (unsigned standard : kSizes) {
    // The smaller value is subtracted from the larger one, because an unsigned difference below
    // zero would wrap to a huge distance.
    auto distance = [&](unsigned s) { return s > size ? s - size : size - s; };
    // The strict comparison leaves a tie with the smaller size, as the sizes ascend: 40 is 8 away
    // from both 32 and 48 and gives "32x32". Anything above 512 gives "512x512".
    if (distance(standard) < distance(best)) best = standard;
  }
  return std::to_string(best) + "x" + std::to_string(best);
}

std::optional<std::pair<unsigned, unsigned>> pngSize(std::string_view bytes) {
  constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";
  // The 24 bytes are the signature (8), the chunk's length (4), its type "IHDR" (4), the width at
  // 16 and the height at 20. The length test comes first so that the reads after it stay within
  // the bytes.
  if (bytes.size() < 24 || bytes.substr(0, 8) != kSignature || bytes.substr(12, 4) != "IHDR") {
    return std::nullopt;
  }
  auto word = [&](size_t at) {
    unsigned value = 0;
    // PNG numbers are big-endian: 00 00 01 00 is 256. Without the cast, a byte from 0x80 up would
    // be negative where char is signed, and its sign bits would overwrite the bytes already read.
    for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  if (word(16) == 0 || word(20) == 0) return std::nullopt;
  return std::make_pair(word(16), word(20));
}

std::string execCommand(const std::string& executable) {
  // GLib hides an entry whose program it cannot find, and looks for it
  // before "%%" becomes "%": such a path goes to a shell as data instead.
  if (executable.find('%') != std::string::npos) {
    // The shell gets the path as $0 and the URL as $1, which "$@" passes on; exec then replaces
    // the shell with the program. The path is never part of the script text, so the shell does not
    // interpret its characters.
    return "sh -c " + execArgument("exec \"$0\" \"$@\"") + " " + execArgument(executable) + " %u";
  }
  // The field code is added after the quoting, or its percent sign would be doubled and no URL
  // passed. "/opt/My App/run" becomes "/opt/My App/run" in quotes, followed by %u.
  return execWord(executable) + " %u";
}

// An empty identifier is not caught here; entryText tests for it and then leaves out both keys.
std::vector<std::pair<std::string, std::string>> windowKeys(const std::string& identifier) {
  return {{"StartupNotify", "true"}, {"StartupWMClass", identifier}};
}

std::string entryText(const ClientEntry& entry) {
  std::string text = "[Desktop Entry]\nType=Application\nVersion=1.4\n";
  text += "Name=" + common::key_file::escaped(entry.name) + "\n";
  // Two layers of quoting meet here: execCommand quotes for the command line, and the key-file
  // escaping goes around that, because a reader undoes the key-file layer first. TryExec below is
  // a plain path and takes the outer layer alone.
  text += "Exec=" + common::key_file::escaped(execCommand(entry.executable)) + "\n";
  text += "TryExec=" + common::key_file::escaped(entry.executable) + "\n";
  if (entry.icon) text += "Icon=" + common::key_file::escaped(*entry.icon) + "\n";
  if (!entry.schemes.empty()) {
    text += "MimeType=";
    for (const std::string& scheme : entry.schemes) text += schemeHandlerType(scheme) + ";";
    text += "\n";
  }
  if (!entry.categories.empty()) text += listLine("Categories", entry.categories) + "\n";
  text += "Terminal=false\n";
  if (!entry.identifier.empty()) {
    for (const auto& [key, value] : windowKeys(entry.identifier)) {
      text += key + "=" + common::key_file::escaped(value) + "\n";
    }
  }
  text += "X-GNOME-UsesNotifications=true\n";
  text += std::string(kBundleKey) + "=" + common::key_file::escaped(entry.bundlePath) + "\n";
  // This key is written even when there are no icons, because installedIcons takes a missing key
  // to mean that the entry has no record at all.
  text += std::string(kIconsKey) + "=";
  for (const InstalledIcon& icon : entry.installedIcons)
    text += icon.path + ":" + icon.digest + ";";
  text += "\n";
  // An empty list can be left out here, as madeFolders reads a missing key as no folders.
  if (!entry.madeFolders.empty()) text += listLine(kMadeFoldersKey, entry.madeFolders) + "\n";
  if (!entry.madeConfigFolders.empty()) {
    text += listLine(kMadeConfigFoldersKey, entry.madeConfigFolders) + "\n";
  }
  return text;
}

std::string digestOf(std::string_view bytes) {
  // GLib allocates the digest; g_autofree releases it on return, after it has been copied into the
  // returned string.
  g_autofree gchar* digest = g_compute_checksum_for_data(
      G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  return digest;
}

// The text must end with a newline, as entryText's does: the digest line would otherwise run on
// from the last line, and sealOf would not find it.
std::string sealed(std::string text) {
  std::string digest = digestOf(text);
  return text + std::string(kDigestKey) + "=" + digest + "\n";
}

Seal sealOf(std::string_view text) {
  // The leading newline ties the key to the start of a line, so the same characters inside a value
  // do not match. The search runs from the end because the digest line is the last one.
  std::string key = "\n" + std::string(kDigestKey) + "=";
  size_t at = text.rfind(key);
  if (at == std::string_view::npos) {
    // The key can be read from the entry group but does not stand in the form that sealed writes,
    // so the text has been changed since.
    return entryValue(text, kDigestKey) ? Seal::edited : Seal::unsealed;
  }
  // The newline before the key belongs to the body, since sealed computed its digest over text
  // that included it.
  std::string_view body = text.substr(0, at + 1);
  std::string_view line = text.substr(at + key.size());
  // The remainder runs to the end of the text, not just of the line, so a line appended after the
  // digest or a lost final newline also counts as an edit.
  return line == digestOf(body) + "\n" ? Seal::intact : Seal::edited;
}

std::optional<std::vector<InstalledIcon>> installedIcons(std::string_view text) {
  auto raw = common::key_file::rawValue(text, kEntryGroup, kIconsKey);
  if (!raw) return std::nullopt;
  std::vector<InstalledIcon> icons;
  for (const std::string& item : listItems(*raw)) {
    // The split is at the last colon because a path may hold colons while a hex digest cannot:
    // "a:b.png:ab12" gives the path "a:b.png". An item without a colon is skipped.
    size_t colon = item.rfind(':');
    if (colon != std::string::npos)
      icons.push_back({item.substr(0, colon), item.substr(colon + 1)});
  }
  return icons;
}

std::vector<std::string> madeFolders(std::string_view text, std::string_view key) {
  auto raw = common::key_file::rawValue(text, kEntryGroup, key);
  return raw ? listItems(*raw) : std::vector<std::string>{};
}

std::optional<std::string> entryValue(std::string_view text, std::string_view key) {
  auto raw = common::key_file::rawValue(text, kEntryGroup, key);
  if (!raw) return std::nullopt;
  return common::key_file::unescaped(*raw);
}

bool handlesType(std::string_view text, std::string_view mimeType) {
  // A missing Hidden key compares unequal to "true", so such an entry goes on to the type check.
  if (common::key_file::rawValue(text, kEntryGroup, "Hidden") == "true") return false;
  auto types = common::key_file::rawValue(text, kEntryGroup, "MimeType");
  if (!types) return false;
  for (const std::string& type : listItems(*types)) {
    if (type == mimeType) return true;
  }
  return false;
}

std::vector<std::string> defaultApplications(std::string_view text, std::string_view mimeType) {
  auto value = common::key_file::rawValue(text, kDefaultGroup, mimeType);
  return value ? listItems(*value) : std::vector<std::string>{};
}

std::string withDefault(std::string_view text, std::string_view mimeType,
                        std::string_view desktopFile) {
  std::vector<OwnedLine> lines = ownedLines(text);
  std::string end(common::key_file::lineEndOf(text));
  // A last line without an end gets the file's own before anything is added
  // after it; a carriage return left at its end is half of one, not text
  // (kept, it would make this one line end differ from all the others).
  if (!lines.empty() && lines.back().end.empty()) {
    if (lines.back().text.ends_with('\r')) lines.back().text.pop_back();
    lines.back().end = end;
  }
  OwnedLine line{listLine(mimeType, {std::string(desktopFile)}), end};
  std::optional<size_t> groupEnd;  // one past the last non-blank line of the group
  bool inDefaults = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (auto group = groupName(lines[i].text)) {
      // The next header of any name ends the search, so a second defaults group further down is
      // neither searched nor changed.
      if (groupEnd) break;
      inDefaults = *group == kDefaultGroup;
      // The header itself counts as the group's last filled line, so that in an empty group the
      // new key goes directly below it.
      if (inDefaults) groupEnd = i + 1;
    } else if (inDefaults) {
      if (auto k = entryOf(lines[i].text); k && k->key == mimeType) {
        // The text alone is replaced, so the line keeps its own end. The first match returns at
        // once; a later repeat of the key stays as it is.
        lines[i].text = line.text;
        return joined(lines);
      }
      // Blank lines do not move the insertion point. With the header at 0, a key at 1, a blank at
      // 2 and another group at 3, it stays 2, and the new line goes before the blank.
      if (lines[i].text.find_first_not_of(" \t\r") != std::string::npos) groupEnd = i + 1;
    }
  }
  if (groupEnd) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*groupEnd), line);
  } else {
    lines.push_back({"[" + std::string(kDefaultGroup) + "]", end});
    lines.push_back(line);
  }
  return joined(lines);
}

std::string withoutDefault(std::string_view text, std::string_view desktopFile,
                           const std::set<std::string>& keep, Removal removal) {
  // A list that cannot name the file, even escaped, is written back as it
  // is: read line by line, it would come back the same.
  if (!desktopFile.empty() && text.find(desktopFile) == std::string_view::npos &&
      text.find('\\') == std::string_view::npos) {
    return std::string(text);
  }
  std::vector<OwnedLine> lines = ownedLines(text);
  std::vector<OwnedLine> kept;
  std::optional<size_t> header;  // index in `kept` of the open defaults group's header
  bool removedAny = false;
  bool keysLeft = false;
  // Has to run before the next group's state is set, and once more after the loop for the last
  // group. The header goes only if this call took something out and nothing but blank lines
  // remains; a group that was already empty keeps its header.
  auto closeGroup = [&] {
    if (header && removedAny && !keysLeft) {
      kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(*header));
    }
    header.reset();
  };
  for (OwnedLine& line : lines) {
    if (auto group = groupName(line.text)) {
      closeGroup();
      if (*group == kDefaultGroup) {
        // The header line is appended at the bottom of the loop, so the present size is the index
        // it will get.
        header = kept.size();
        removedAny = keysLeft = false;
      }
    } else if (auto k = entryOf(line.text); header && k) {
      bool schemeType = k->key.starts_with(kSchemeTypePrefix);
      if (schemeType && !keep.contains(std::string(k->key))) {
        std::vector<std::string> items = listItems(k->value);
        // Has to be worked out before std::remove, which shifts the items. A file listed twice is
        // not counted as the only default.
        bool only = items.size() == 1 && items[0] == desktopFile;
        auto rest = std::remove(items.begin(), items.end(), desktopFile);
        // If this fails, the shifted items are dropped and the line keeps its original text.
        // Removing a from "a;b;" leaves "b;" in one mode, while the other leaves the whole list
        // alone.
        if (rest != items.end() && (removal == Removal::fromEverySchemeList || only)) {
          items.erase(rest, items.end());
          removedAny = true;
          // Skips the append below, so the line goes together with its end, and keysLeft is not
          // set for it.
          if (items.empty()) continue;
          line.text = listLine(k->key, items);
        }
      }
      // Reached by other types, by types in the keep set, and by lists that still name a default;
      // each of them keeps the group's header.
      keysLeft = true;
    } else if (header && line.text.find_first_not_of(" \t\r") != std::string::npos) {
      keysLeft = true;  // a comment keeps the group
    }
    kept.push_back(std::move(line));
  }
  closeGroup();
  return joined(kept);
}

// Shares its prefix with the test in withoutDefault, so types built here are the ones it
// recognises as scheme defaults.
std::string schemeHandlerType(std::string_view scheme) {
  return std::string(kSchemeTypePrefix) + std::string(scheme);
}

}  // namespace registration::desktop
