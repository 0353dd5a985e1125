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

std::optional<std::string> pathArgumentProblem(std::string_view bytes, std::string_view role,
                                               bool mayBeEmpty) {
  std::string name(role);
  if (bytes.empty() || bytes.back() != '\0') return "the " + name + " does not end in a NUL byte";
  bytes.remove_suffix(1);
  if (bytes.find('\0') != std::string_view::npos) return "the " + name + " holds a NUL byte";
  if (bytes.empty()) {
    if (mayBeEmpty) return std::nullopt;
    return "the " + name + " is empty";
  }
  if (bytes.front() != '/') return "the " + name + " is not an absolute path";
  return std::nullopt;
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

}  // namespace platform::extension_service
