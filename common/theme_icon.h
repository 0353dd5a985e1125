#pragma once

#include <string>
#include <string_view>
#include <vector>

// Where bundle-register installs a client's icon: the hicolor theme of a
// data folder, `<data folder>/icons/hicolor/<size>/apps/<name>.png` or `.svg`.

namespace common::theme_icon {

/// The hicolor theme of the data folder `dataFolder`.
std::string hicolorTheme(std::string_view dataFolder);

/// The size folders of `theme` (full paths) from their names, by name.
std::vector<std::string> sizeFolders(std::string_view theme, std::vector<std::string> names);

/// The files an icon of `name` may be, in the size folders `sizeFolders` (full
/// paths): each folder in turn, PNG before SVG.
std::vector<std::string> iconCandidates(const std::vector<std::string>& sizeFolders,
                                        std::string_view name);

/// The size folders of the hicolor theme of `dataFolder`, read now, by name;
/// none when there is no such folder.
std::vector<std::string> hicolorSizeFolders(std::string_view dataFolder);

}  // namespace common::theme_icon
