/*
 * Looks symbol names up in a sorted list built into the program and makes image values from the
 * names that pass. A name is checked once, when ofSystemSymbol builds the image; withConfiguration
 * then works on a copy and does not check again. SymbolImage is a plain struct, so code that fills
 * one in directly skips the lookup.
 */
#include "fernwatch/image.h"

#include <algorithm>
#include <array>

namespace fernwatch {
namespace {

// The system symbols that this platform layer knows: the usual ones of the
// platform's symbol set. Kept sorted for the binary search below.
constexpr auto kSymbolCatalog = std::to_array<std::string_view>({
    "ant",
    "app",
    "app.fill",
    "apple.terminal",
    "apple.terminal.fill",
    "archivebox",
    "archivebox.fill",
    "arrow.down",
    "arrow.left",
    "arrow.right",
    "arrow.up",
    "bell",
    "bell.fill",
    "bolt",
    "bolt.fill",
    "book",
    "book.fill",
    "bookmark",
    "bookmark.fill",
    "calendar",
    "checkmark",
    "chevron.left",
    "chevron.left.forwardslash.chevron.right",
    "chevron.right",
    "clock",
    "cloud",
    "cloud.fill",
    "command",
    "cpu",
    "cube",
    "curlybraces",
    "doc",
    "doc.fill",
    "doc.on.doc",
    "doc.text",
    "doc.text.fill",
    "exclamationmark.triangle",
    "externaldrive",
    "externaldrive.fill",
    "eye",
    "film",
    "folder",
    "folder.badge.gearshape",
    "folder.badge.plus",
    "folder.fill",
    "gear",
    "gearshape",
    "gearshape.fill",
    "globe",
    "hammer",
    "hammer.fill",
    "heart",
    "heart.fill",
    "house",
    "house.fill",
    "info.circle",
    "internaldrive",
    "key",
    "keyboard",
    "ladybug",
    "link",
    "list.bullet",
    "lock",
    "lock.fill",
    "magnifyingglass",
    "map",
    "memorychip",
    "minus",
    "music.note",
    "paperplane",
    "paperplane.fill",
    "pencil",
    "person",
    "person.fill",
    "photo",
    "play",
    "play.fill",
    "plus",
    "questionmark.circle",
    "server.rack",
    "shippingbox",
    "sparkles",
    "square.and.arrow.down",
    "square.and.arrow.up",
    "square.grid.2x2",
    "star",
    "star.fill",
    "stop",
    "stop.fill",
    "swift",
    "tag",
    "tag.fill",
    "terminal",
    "terminal.fill",
    "trash",
    "trash.fill",
    "tray",
    "tray.fill",
    "wrench",
    "wrench.and.screwdriver",
    "xmark",
});

}  // namespace

bool isKnownSystemSymbol(std::string_view name) {
  // Checked while compiling, because a binary search over an unsorted list can miss names it
  // holds: an entry added in the wrong place stops the build. The order is by character code, so
  // "app.fill" comes before "apple.terminal", as '.' sorts below 'l'.
  static_assert(std::is_sorted(kSymbolCatalog.begin(), kSymbolCatalog.end()));
  return std::binary_search(kSymbolCatalog.begin(), kSymbolCatalog.end(), name);
}

std::optional<SymbolImage> SymbolImage::ofSystemSymbol(
    std::string_view name, std::optional<std::string> accessibilityDescription) {
  // An empty name, or one that differs only in case such as "Trash", counts as unknown too.
  if (!isKnownSystemSymbol(name)) return std::nullopt;
  return SymbolImage{std::string(name), std::move(accessibilityDescription), std::nullopt};
}

std::optional<SymbolImage> SymbolImage::withConfiguration(
    const SymbolConfiguration& configuration) const {
  // The copy keeps the name and description, and a configuration set earlier is replaced whole,
  // not merged. The result always holds an image, although the return type allows none.
  SymbolImage copy = *this;
  copy.symbolConfiguration = configuration;
  return copy;
}

}  // namespace fernwatch
