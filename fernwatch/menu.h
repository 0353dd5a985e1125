#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/absolute_path.h"
#include "common/extension_protocol.h"
#include "fernwatch/image.h"

class FinderSync;

namespace fernwatch {

/// The kind of menu a file manager asks for: any number (the named kinds are
/// in common/extension_protocol.h).
using MenuKind = uint64_t;
using common::extension_protocol::kMenuForContainer;
using common::extension_protocol::kMenuForItems;

/// What the file manager points at when an item is chosen: the folder the
/// action aims at, and the selected items; each may be none.
struct FinderItems {
  std::optional<common::AbsolutePath> targetedURL;
  std::optional<std::vector<common::AbsolutePath>> selectedItemURLs;
};

/// One menu entry: its title, its image, and the FinderSync operation that
/// choosing it runs with what the file manager points at.
struct MenuItem {
  std::string title;
  void (FinderSync::*action)(const FinderItems&) = nullptr;
  std::optional<fernwatch::SymbolImage> image;
};

/// A menu: a title and its items, in order.
struct Menu {
  std::string title;
  std::vector<MenuItem> items;
};

}  // namespace fernwatch
