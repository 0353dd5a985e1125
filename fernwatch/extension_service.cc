/*
 * Turns what the extension reports into plain strings and structs, and turns plain arguments back
 * into calls on it. Paths that arrive as bytes are meant to pass checkPathArgument before choose
 * converts them and hands them to a menu action. No state is kept here between calls, so choose
 * builds the menu afresh and an index counts within that menu.
 */
#include "fernwatch/extension_service.h"

#include <charconv>

#include "fernwatch/extension_request.h"

namespace fernwatch::extension_service {

using common::AbsolutePath;
using common::Expected;
using common::Problem;

namespace {

fernwatch::FinderItems finderItems(const TargetAndSelection& paths) {
  fernwatch::FinderItems items;
  // An empty target must leave targetedURL unset, because openInTerminal turns to the selection
  // only then.
  if (!paths.target.empty()) items.targetedURL = AbsolutePath::fromPath(paths.target);
  if (!paths.selection.empty()) {
    items.selectedItemURLs.emplace();
    for (const auto& path : paths.selection) {
      items.selectedItemURLs->push_back(AbsolutePath::fromPath(path));
    }
  }
  return items;
}

}  // namespace

std::vector<std::string> watchedDirectories(const FinderSync& extension) {
  std::vector<std::string> paths;
  for (const auto& url : extension.directoryURLs()) paths.push_back(url.path());
  return paths;
}

ToolbarItem toolbarItem(const FinderSync& extension) {
  return {extension.toolbarItemName(), extension.toolbarItemToolTip(),
          describeToolbarImage(extension.toolbarItemImage())};
}

std::vector<MenuEntry> menu(const FinderSync& extension, fernwatch::MenuKind kind) {
  std::vector<MenuEntry> entries;
  for (const auto& item : extension.menuForMenuKind(kind).items) {
    entries.push_back({item.title, item.image ? item.image->symbolName : ""});
  }
  return entries;
}

bool choose(FinderSync& extension, fernwatch::MenuKind kind, uint32_t index,
            const TargetAndSelection& items) {
  auto built = extension.menuForMenuKind(kind);
  // The index is unsigned, so one comparison is enough: with a menu of one item, 0 runs its action
  // and 1 returns false.
  if (index >= built.items.size()) return false;
  (extension.*built.items[index].action)(finderItems(items));
  return true;
}

Expected<void> checkPathArgument(std::string_view bytes, std::string_view role, bool mayBeEmpty) {
  std::string name(role);
  if (bytes.empty() || bytes.back() != '\0') {
    return Problem{"the " + name + " does not end in a NUL byte"};
  }
  bytes.remove_suffix(1);
  if (bytes.find('\0') != std::string_view::npos) {
    return Problem{"the " + name + " holds a NUL byte"};
  }
  // A lone NUL arrives here as an empty path; this must come before front(), which is undefined on
  // an empty view.
  if (bytes.empty()) {
    if (mayBeEmpty) return {};
    return Problem{"the " + name + " is empty"};
  }
  if (bytes.front() != '/') return Problem{"the " + name + " is not an absolute path"};
  return {};
}

std::optional<unsigned> parseServeArguments(const std::vector<std::string>& arguments) {
  if (arguments.empty() || arguments[0] != "--serve") return std::nullopt;
  if (arguments.size() == 1) return kDefaultIdleSeconds;
  if (arguments.size() != 3 || arguments[1] != "--idle-seconds") return std::nullopt;
  const std::string& text = arguments[2];
  unsigned seconds = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // from_chars stops at the first character that is no digit, so "30s" yields 30 but leaves end
  // short of the text's end and is refused.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || seconds == 0) {
    return std::nullopt;
  }
  return seconds;
}

}  // namespace fernwatch::extension_service
