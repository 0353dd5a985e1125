#include "fernwatch/extension_service.h"

#include <charconv>

#include "fernwatch/extension_main.h"

namespace platform::extension_service {
namespace {

void point(const Pointing& pointing) {
  auto& controller = FIFinderSyncController::defaultController();
  std::optional<FileURL> target;
  if (!pointing.target.empty()) target = FileURL::fromPath(pointing.target);
  std::optional<std::vector<FileURL>> selection;
  if (!pointing.selection.empty()) {
    selection.emplace();
    for (const auto& path : pointing.selection) selection->push_back(FileURL::fromPath(path));
  }
  controller.setTargetedURL(std::move(target));
  controller.setSelectedItemURLs(std::move(selection));
}

}  // namespace

std::vector<std::string> watchedDirectories() {
  std::vector<std::string> paths;
  for (const auto& url : FIFinderSyncController::defaultController().directoryURLs()) {
    paths.push_back(url.path());
  }
  return paths;
}

ToolbarItem toolbarItem(const FIFinderSync& extension) {
  return {extension.toolbarItemName(), extension.toolbarItemToolTip(),
          describeToolbarImage(extension.toolbarItemImage())};
}

std::vector<MenuEntry> menu(FIFinderSync& extension, FIMenuKind kind, const Pointing& pointing) {
  point(pointing);
  std::vector<MenuEntry> entries;
  auto built = extension.menuForMenuKind(kind);
  if (!built) return entries;
  for (const auto& item : built->items()) {
    entries.push_back({item.title(), item.image() ? item.image()->symbolName : ""});
  }
  return entries;
}

bool choose(FIFinderSync& extension, FIMenuKind kind, uint32_t index, const Pointing& pointing) {
  point(pointing);
  auto built = extension.menuForMenuKind(kind);
  if (!built || index >= built->items().size()) return false;
  built->items()[index].performAction();
  return true;
}

std::optional<unsigned> parseServeArguments(const std::vector<std::string>& arguments) {
  if (arguments.empty() || arguments[0] != "--serve") return std::nullopt;
  if (arguments.size() == 1) return kDefaultIdleSeconds;
  if (arguments.size() != 3 || arguments[1] != "--idle-seconds") return std::nullopt;
  const std::string& text = arguments[2];
  unsigned seconds = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || seconds == 0) {
    return std::nullopt;
  }
  return seconds;
}

bool isValidBusName(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  size_t elements = 0;
  size_t start = 0;
  while (true) {
    size_t dot = name.find('.', start);
    std::string_view element =
        name.substr(start, dot == std::string_view::npos ? name.npos : dot - start);
    if (element.empty() || (element[0] >= '0' && element[0] <= '9')) return false;
    for (char c : element) {
      bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '_' || c == '-';
      if (!allowed) return false;
    }
    ++elements;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return elements >= 2;
}

}  // namespace platform::extension_service
