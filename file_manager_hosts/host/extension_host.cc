#include "file_manager_hosts/host/extension_host.h"

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "common/extension_protocol.h"

namespace nautilus_module {
namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

bool isInWatchedSet(std::string_view folder, const std::vector<std::string>& watched) {
  for (std::string_view directory : watched) {
    while (directory.size() > 1 && directory.back() == '/') directory.remove_suffix(1);
    if (directory == "/" && folder.starts_with("/")) return true;
    if (folder.starts_with(directory) &&
        (folder.size() == directory.size() || folder[directory.size()] == '/')) {
      return true;
    }
  }
  return false;
}

std::optional<std::string> markedServiceName(std::string_view text) {
  std::optional<std::string> name;
  bool inGroup = false;
  bool marked = false;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = trimmed(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      inGroup = line == "[D-BUS Service]";
      continue;
    }
    size_t equals = line.find('=');
    if (!inGroup || equals == std::string_view::npos) continue;
    std::string_view key = trimmed(line.substr(0, equals));
    std::string_view value = trimmed(line.substr(equals + 1));
    if (key == "Name") name = std::string(value);
    if (key == platform::extension_service::kActivationMarkerKey) marked = value == "true";
  }
  if (!marked || !name || name->empty()) return std::nullopt;
  return name;
}

std::vector<std::string> registeredExtensions(const std::string& folder) {
  std::vector<std::string> names;
  DIR* directory = opendir(folder.c_str());
  if (!directory) return names;
  while (dirent* entry = readdir(directory)) {
    std::string_view file = entry->d_name;
    if (!file.ends_with(".service")) continue;
    std::ifstream in(folder + "/" + entry->d_name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (auto name = markedServiceName(text.str())) names.push_back(*name);
  }
  closedir(directory);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

ExtensionHost::ExtensionHost(ExtensionBus& bus,
                             std::function<std::vector<std::string>()> registered, Log log,
                             HostSettings settings, TellUser tellUser)
    : bus_(bus),
      registered_(std::move(registered)),
      log_(std::move(log)),
      settings_(settings),
      tellUser_(std::move(tellUser)) {}

std::vector<MenuEntry> ExtensionHost::itemsMenu(const std::vector<const FileItem*>& items) {
  if (items.empty()) return {};
  // The items' menu aims at the folder the window shows: the one holding them.
  std::optional<std::string> target = items.front()->parentPath();
  if (!target) return {};
  std::vector<std::string> selection;
  for (const FileItem* item : items) {
    auto path = item->path();
    if (!path) return {};
    selection.push_back(*path);
  }
  return menus(platform::extension_service::kMenuForItems, *target, selection);
}

std::vector<MenuEntry> ExtensionHost::backgroundMenu(const FileItem& folder) {
  auto target = folder.path();
  if (!target) return {};
  return menus(platform::extension_service::kMenuForContainer, *target, {});
}

std::vector<MenuEntry> ExtensionHost::toolbarMenu(const FileItem& folder) {
  auto target = folder.path();
  if (!target) return {};
  return menus(platform::extension_service::kMenuForToolbar, *target, {});
}

void ExtensionHost::choose(const MenuEntry& entry) {
  std::string name = entry.question.extension;
  std::string title = entry.item.title;
  // The extension replies once it has handed the open over: an error here
  // means it was not reached (an open that fails later is its own log line).
  bus_.choose(entry, [this, name, title](const std::string& error) {
    if (error.empty()) return;
    log_(name + " could not run its menu action: " + error);
    if (tellUser_) {
      tellUser_(title, "This entry could not be opened: its extension " + name +
                           " could not be reached (" + error + ").");
    }
  });
}

void ExtensionHost::registrationsChanged() {
  // Replies still on their way land in fresh records, which is harmless.
  extensions_.clear();
  menus_.clear();
}

bool ExtensionHost::awaitingAnswers() const {
  return std::any_of(extensions_.begin(), extensions_.end(),
                     [](const auto& extension) { return extension.second.watchedPending; }) ||
         std::any_of(menus_.begin(), menus_.end(),
                     [](const auto& cached) { return cached.second.pending; });
}

bool ExtensionHost::collectAnswers() {
  unsigned before = answers_;
  bus_.pump(Clock::now(), [] { return true; });
  return answers_ != before;
}

bool ExtensionHost::leftAlone(const Extension& extension, Clock::time_point now) const {
  return extension.state == State::failed && now - extension.failedAt < settings_.retryAfter;
}

void ExtensionHost::answered(const std::string& name) {
  Extension& extension = extensions_[name];
  if (extension.state == State::failed) log_(name + " answers again");
  extension.state = State::answering;
}

void ExtensionHost::failed(const std::string& name, const std::string& what,
                           const std::string& error) {
  Extension& extension = extensions_[name];
  // One line per change of state, not one per request.
  if (extension.state != State::failed) {
    log_(name + " gave no " + what + " and is left alone for " +
         std::to_string(settings_.retryAfter.count() / 1000) + " s: " + error);
  }
  extension.state = State::failed;
  extension.failedAt = Clock::now();
  extension.watched.reset();
}

std::vector<MenuEntry> ExtensionHost::menus(uint32_t kind, const std::string& target,
                                            const std::vector<std::string>& selection) {
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + settings_.budget;
  std::erase_if(menus_, [&](const auto& cached) {
    return !cached.second.pending && start - cached.second.at >= settings_.menuCacheFor;
  });

  std::vector<std::string> names;
  for (const auto& name : registered_()) {
    Extension& extension = extensions_[name];
    if (leftAlone(extension, start)) continue;
    names.push_back(name);
    bool fresh = extension.watched && start - extension.watchedAt < settings_.watchedCacheFor;
    if (fresh || extension.watchedPending) continue;
    extension.watchedPending = true;
    bus_.watchedDirectories(name, [this, name](std::optional<std::vector<std::string>> paths,
                                               const std::string& error) {
      Extension& answered_ = extensions_[name];
      answered_.watchedPending = false;
      ++answers_;
      if (!paths) return failed(name, "watched directories", error);
      answered(name);
      answered_.watched = std::move(paths);
      answered_.watchedAt = Clock::now();
    });
  }
  bus_.pump(deadline, [&] {
    return std::none_of(names.begin(), names.end(),
                        [&](const auto& name) { return extensions_[name].watchedPending; });
  });

  std::vector<MenuQuestion> questions;
  for (const auto& name : names) {
    const Extension& extension = extensions_[name];
    // A set being fetched again still serves in the meantime.
    if (!extension.watched || !isInWatchedSet(target, *extension.watched)) continue;
    MenuQuestion question{name, kind, target, selection};
    questions.push_back(question);
    CachedMenu& cached = menus_[question];
    if (cached.items || cached.pending) continue;
    cached.pending = true;
    bus_.menu(question, [this, question](std::optional<std::vector<ExtensionItem>> items,
                                         const std::string& error) {
      CachedMenu& answer = menus_[question];
      answer.pending = false;
      ++answers_;
      answer.at = Clock::now();
      if (!items) return failed(question.extension, "menu", error);
      answered(question.extension);
      answer.items = std::move(items);
    });
  }
  bus_.pump(deadline, [&] {
    return std::none_of(questions.begin(), questions.end(),
                        [&](const auto& question) { return menus_[question].pending; });
  });

  std::vector<MenuEntry> entries;
  for (const auto& question : questions) {
    const CachedMenu& cached = menus_[question];
    if (!cached.items) continue;
    for (uint32_t index = 0; index < cached.items->size(); ++index) {
      entries.push_back({question, index, (*cached.items)[index]});
    }
  }
  return entries;
}

}  // namespace nautilus_module
