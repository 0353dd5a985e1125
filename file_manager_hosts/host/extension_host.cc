/*
 * Gathers menu entries from registered extensions for a file manager and sends the user's choice
 * back to the extension it came from. A menu request ends in menus(), which asks over the bus for
 * what is not cached yet, pumps the bus until a deadline, and builds entries from the answers held
 * by then. The cache is extensions_ and menus_, guarded by a generation number: a reply counts
 * only while its extension still has the generation it was asked under. The free functions ahead
 * of the class match folders, read activation files and merge or compare registrations.
 */
#include "file_manager_hosts/host/extension_host.h"

#include <algorithm>

#include "common/extension_protocol.h"
#include "common/key_file.h"

namespace fm_host {
namespace {

constexpr char kServiceGroup[] = "D-BUS Service";

}  // namespace

// Compares whole path components by looking at the character after the match: "/usr/local" covers
// "/usr/local" and "/usr/local/bin" but not "/usr/locals". Trailing slashes of a watched directory
// are dropped first, those of the folder are not.
bool isInWatchedSet(std::string_view folder, const std::vector<std::string>& watched) {
  for (std::string_view directory : watched) {
    while (directory.size() > 1 && directory.back() == '/') directory.remove_suffix(1);
    // The root needs its own case: after "/" the next character of "/home" is "h", not a slash, so
    // the component test below would refuse it.
    if (directory == "/" && folder.starts_with("/")) return true;
    if (folder.starts_with(directory) &&
        (folder.size() == directory.size() || folder[directory.size()] == '/')) {
      return true;
    }
  }
  return false;
}

std::optional<std::string> markedServiceName(std::string_view text) {
  namespace key_file = common::key_file;
  auto marker =
      key_file::rawValue(text, kServiceGroup, common::extension_protocol::kActivationMarkerKey);
  auto name = key_file::rawValue(text, kServiceGroup, "Name");
  // The marker must unescape to exactly "true"; "True" or "1" leaves the service unmarked.
  if (!marker || key_file::unescaped(*marker) != "true" || !name) return std::nullopt;
  std::string busName = key_file::unescaped(*name);
  if (busName.empty()) return std::nullopt;
  return busName;
}

// Takes the first word of Exec, undoing shell-like quoting after the key file's own escapes.
// Quoted and bare pieces that touch join into one word: "/opt/My App"/run --x gives /opt/My
// App/run. A missing or blank Exec, or a quote left open, gives none.
std::optional<std::string> activationExecutable(std::string_view text) {
  auto exec = common::key_file::rawValue(text, kServiceGroup, "Exec");
  if (!exec) return std::nullopt;
  std::string line = common::key_file::unescaped(*exec);
  size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos) return std::nullopt;
  std::string word;
  for (; at < line.size() && line[at] != ' ' && line[at] != '\t'; ++at) {
    char c = line[at];
    if (c == '\'') {
      size_t end = line.find('\'', at + 1);
      if (end == std::string::npos) return std::nullopt;
      word += line.substr(at + 1, end - at - 1);
      // Rests on the closing quote; the loop's own increment then steps past it.
      at = end;
    } else if (c == '"') {
      for (++at;; ++at) {
        if (at >= line.size()) return std::nullopt;
        if (line[at] == '"') break;
        // Within double quotes a backslash escapes only a double quote, a backslash, a dollar sign
        // or a backtick. Before any other character it stays in the word, unlike outside quotes,
        // where it is dropped and the next character taken as it is.
        if (line[at] == '\\' && at + 1 < line.size() &&
            std::string_view("\"\\$`").find(line[at + 1]) != std::string_view::npos) {
          ++at;
        }
        word += line[at];
      }
    } else if (c == '\\' && at + 1 < line.size()) {
      word += line[++at];
    } else {
      word += c;
    }
  }
  return word;
}

// The order is kept, as it can serve as precedence in firstOfEachName: the data home, then the
// data directories, then /usr/share even when it is not listed. With trailing slashes cut,
// "/usr/share/" and "/usr/share" give one folder.
std::vector<std::string> activationFolders(const std::string& dataHome,
                                           const std::vector<std::string>& dataDirs) {
  std::vector<std::string> folders;
  auto add = [&](std::string_view data) {
    while (data.size() > 1 && data.back() == '/') data.remove_suffix(1);
    std::string folder = std::string(data) + "/dbus-1/services";
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(std::move(folder));
    }
  };
  add(dataHome);
  for (const auto& dir : dataDirs) add(dir);
  add("/usr/share");
  return folders;
}

Registrations firstOfEachName(const std::vector<Registrations>& layers) {
  Registrations first;
  // A map's insert leaves existing keys alone, so the earliest layer that has a name supplies its
  // stamp.
  for (const auto& layer : layers) first.insert(layer.begin(), layer.end());
  return first;
}

// Lists removed, restamped and added names, sorted and each once. From {a:1, b:1} to {b:2, c:1}
// the first loop finds a and b, the second adds c.
std::vector<std::string> changedRegistrations(const Registrations& before,
                                              const Registrations& after) {
  std::vector<std::string> changed;
  for (const auto& [name, stamp] : before) {
    auto now = after.find(name);
    if (now == after.end() || now->second != stamp) changed.push_back(name);
  }
  for (const auto& [name, stamp] : after) {
    if (!before.count(name)) changed.push_back(name);
  }
  std::sort(changed.begin(), changed.end());
  return changed;
}

std::vector<std::string> namesOf(const Registrations& registrations) {
  std::vector<std::string> names;
  for (const auto& registration : registrations) names.push_back(registration.first);
  return names;
}

ExtensionHost::ExtensionHost(ExtensionBus& bus, std::function<Registrations()> registered, Log log,
                             HostSettings settings, TellUser tellUser, FaceOf faceOf)
    : bus_(bus),
      registered_(std::move(registered)),
      log_(std::move(log)),
      settings_(std::move(settings)),
      tellUser_(std::move(tellUser)),
      faceOf_(std::move(faceOf)) {}

ExtensionHost::ExtensionHost(ExtensionBus& bus,
                             std::function<std::vector<std::string>()> registered, Log log,
                             HostSettings settings, TellUser tellUser, FaceOf faceOf)
    : ExtensionHost(
          bus,
          [names = std::move(registered)] {
            Registrations registrations;
            // Indexing creates the name with an empty stamp. The stamp then never differs between
            // requests, so with this constructor a changed registration is noticed only through
            // registrationsChanged.
            for (const auto& name : names()) registrations[name];
            return registrations;
          },
          std::move(log), std::move(settings), std::move(tellUser), std::move(faceOf)) {}

// All or nothing: one item without a path gives no menu, since the selection sent must be the
// whole one. Only the first item's parent is looked up; the rest are taken to share it.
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
  return menus(common::extension_protocol::kMenuForItems, *target, selection);
}

std::vector<MenuEntry> ExtensionHost::backgroundMenu(const FileItem& folder) {
  auto target = folder.path();
  if (!target) return {};
  return menus(common::extension_protocol::kMenuForContainer, *target, {});
}

std::vector<MenuEntry> ExtensionHost::toolbarMenu(const FileItem& folder) {
  auto target = folder.path();
  if (!target) return {};
  return menus(common::extension_protocol::kMenuForToolbar, *target, {});
}

// The entry is captured by value because the outcome may arrive long after the caller's entry is
// gone. The callback also holds this host, which must outlive it.
void ExtensionHost::choose(const MenuEntry& entry) {
  // The extension replies once the open has completed: a failed open is
  // already a line in its log, an extension not reached is one here.
  bus_.choose(entry, [this, entry](std::optional<ChooseFailure> failure) {
    if (!failure) return;
    namespace open_failure = common::open_failure;
    if (failure->reason == open_failure::Reason::extensionUnreachable) {
      log_(entry.question.extension + " could not run its menu action: " + failure->line);
    }
    // The folder the window shows wins over the selection, as in the extension.
    const std::string& item = entry.question.target.empty() && !entry.question.selection.empty()
                                  ? entry.question.selection.front()
                                  : entry.question.target;
    if (tellUser_) {
      tellUser_(entry.face,
                open_failure::message(entry.face.name, item, failure->reason, failure->scheme));
    }
  });
}

void ExtensionHost::registrationsChanged(const std::vector<std::string>& changed) {
  for (const auto& name : changed) forget(name, true);
}

// Acts only after a registration change marked the record. Answers gathered since that change may
// come from a process started before it, so they are dropped once when that process ends; later
// endings change nothing.
void ExtensionHost::extensionEnded(const std::string& name) {
  auto extension = extensions_.find(name);
  if (extension == extensions_.end() || !extension->second.untilEnded) return;
  // Its next process reads the configuration as it is now: its answers are kept.
  forgetAnswers(name);
  extensions_[name].untilEnded = false;
}

// Also true for calls whose own request has stopped waiting; collectAnswers can still bring those
// replies in.
bool ExtensionHost::awaitingAnswers() const {
  return std::any_of(extensions_.begin(), extensions_.end(),
                     [](const auto& extension) { return extension.second.watchedPending; }) ||
         std::any_of(menus_.begin(), menus_.end(),
                     [](const auto& cached) { return cached.second.pending; });
}

// A condition that is already met makes the pump deliver what is ready without waiting. Failures
// count as answers too, while replies of an old generation do not.
bool ExtensionHost::collectAnswers() {
  unsigned before = answers_;
  bus_.pump(Clock::now(), [] { return true; });
  return answers_ != before;
}

// Finds or creates the record. Generations come from one growing counter, so a record made anew
// under the same name cannot match a reply meant for its predecessor.
ExtensionHost::Extension& ExtensionHost::record(const std::string& name) {
  auto [extension, made] = extensions_.try_emplace(name);
  if (made) extension->second.generation = ++generations_;
  return extension->second;
}

// Drops everything known of the extension, its stamp, face and failure pause included, so it can
// be asked again at once. References to the old record are invalid afterwards.
void ExtensionHost::forget(const std::string& name, bool untilEnded) {
  // Replies still on their way belong to the old generation and are dropped.
  extensions_.erase(name);
  std::erase_if(menus_, [&](const auto& cached) { return cached.first.first == name; });
  record(name).untilEnded = untilEnded;
}

// Unlike forget, keeps the record itself with its stamp, face and state. The new generation
// disowns replies under way, so the pending marks are cleared here, as those replies will no
// longer clear them.
void ExtensionHost::forgetAnswers(const std::string& name) {
  Extension& extension = record(name);
  extension.generation = ++generations_;
  extension.watched.reset();
  extension.watchedPending = false;
  std::erase_if(menus_, [&](const auto& cached) { return cached.first.first == name; });
}

const common::open_failure::ClientFace& ExtensionHost::faceOf(const std::string& name) {
  // Looked up once per registration: a change of it forgets the record.
  Extension& extension = record(name);
  if (!extension.face) {
    extension.face = faceOf_ ? faceOf_(name) : common::open_failure::ClientFace{name, "", ""};
  }
  return *extension.face;
}

// The state stays failed after the pause ends; only an answer resets it, which is what lets
// answered() log the recovery.
bool ExtensionHost::leftAlone(const Extension& extension, Clock::time_point now) const {
  return extension.state == State::failed && now - extension.failedAt < settings_.retryAfter;
}

void ExtensionHost::answered(const std::string& name) {
  Extension& extension = record(name);
  if (extension.state == State::failed) log_(name + " answers again");
  extension.state = State::answering;
}

// Starts the pause anew at each failure that is reported. The logged seconds are rounded down:
// 2500 ms reads as 2 s. Clearing the pending marks also ends the current request's wait for this
// extension's other calls.
void ExtensionHost::failed(const std::string& name, const std::string& what,
                           const std::string& error) {
  Extension& extension = record(name);
  // One line per change of state, not one per request.
  if (extension.state != State::failed) {
    log_(name + " gave no " + what + " and is left alone for " +
         std::to_string(settings_.retryAfter.count() / 1000) + " s: " + error);
  }
  extension.state = State::failed;
  extension.failedAt = Clock::now();
  // Whatever else is on its way from it is dropped: it is asked afresh
  // once its pause is over.
  forgetAnswers(name);
}

void ExtensionHost::askWatched(const std::string& name) {
  Extension& extension = record(name);
  // Set before the call, so that a reply delivered during it would not be overwritten.
  extension.watchedPending = true;
  bus_.watchedDirectories(name, [this, name, generation = extension.generation](
                                    common::Expected<std::vector<std::string>> paths) {
    Extension& answer = record(name);
    if (answer.generation != generation) return;
    answer.watchedPending = false;
    ++answers_;
    if (!paths) return failed(name, "watched directories", paths.error().line);
    answered(name);
    answer.watched = std::move(*paths);
  });
}

// The question carries this request's folder and selection, but the answer is cached by extension
// and kind alone and serves later requests for other folders.
void ExtensionHost::askMenu(const MenuQuestion& question) {
  MenuKey key{question.extension, question.kind};
  menus_[key].pending = true;
  bus_.menu(question, [this, key, generation = record(question.extension).generation](
                          common::Expected<std::vector<ExtensionItem>> items) {
    // Tested before menus_ is touched, as indexing it would bring back an entry that was erased.
    if (record(key.first).generation != generation) return;
    CachedMenu& answer = menus_[key];
    answer.pending = false;
    ++answers_;
    // Must return at once: failed() erases this extension's menus, and the answer reference with
    // them.
    if (!items) return failed(key.first, "menu", items.error().line);
    answered(key.first);
    answer.items = std::move(*items);
  });
}

std::vector<MenuEntry> ExtensionHost::menus(uint32_t kind, const std::string& target,
                                            const std::vector<std::string>& selection) {
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + settings_.budget;
  std::vector<uint32_t> kinds = settings_.kinds;
  // The requested kind is asked for even when the settings leave it out: with kinds 0 and 1
  // configured, a request for 2 asks for all three.
  if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(kind);

  // An extension not asked yet is asked for its watched set and its menus of
  // every kind at once: its process starts once, and every later request,
  // whatever its folder, selection or kind, is answered from what it said.
  // A request waits only for the calls it made itself: a call still on its
  // way from an earlier request has had its wait, and an extension that does
  // not answer must not cost every request the whole budget again.
  std::vector<std::string> names;
  std::vector<std::string> watchedNow;
  std::vector<MenuKey> menusNow;
  for (const auto& [name, stamp] : registered_()) {
    // A record without a stamp is new or just forgotten and simply takes the current one. The
    // reference below is taken only after this, since forget() replaces the record.
    if (record(name).stamp && *record(name).stamp != stamp) forget(name, true);
    Extension& extension = record(name);
    extension.stamp = stamp;
    if (leftAlone(extension, start)) continue;
    names.push_back(name);
    if (!extension.watched && !extension.watchedPending) {
      askWatched(name);
      watchedNow.push_back(name);
    }
    for (uint32_t asked : kinds) {
      const CachedMenu& cached = menus_[{name, asked}];
      if (cached.items || cached.pending) continue;
      askMenu({name, asked, target, selection});
      menusNow.emplace_back(name, asked);
    }
  }
  // Settled once none of this request's own calls is pending, whether answered or failed. When
  // everything was cached both lists are empty and the condition holds from the start.
  bus_.pump(deadline, [&] {
    return std::none_of(watchedNow.begin(), watchedNow.end(),
                        [&](const auto& name) { return record(name).watchedPending; }) &&
           std::none_of(menusNow.begin(), menusNow.end(),
                        [&](const auto& key) { return menus_[key].pending; });
  });

  std::vector<MenuEntry> entries;
  for (const auto& name : names) {
    const Extension& extension = record(name);
    // Looked at after the pump, so answers that just came in count. An extension that is late, has
    // failed or does not watch the target adds nothing, and the others still show.
    if (!extension.watched || !isInWatchedSet(target, *extension.watched)) continue;
    const CachedMenu& cached = menus_[{name, kind}];
    if (!cached.items) continue;
    const common::open_failure::ClientFace& face = faceOf(name);
    MenuQuestion question{name, kind, target, selection};
    // The index is the item's place in the extension's own answer, which choose() hands back to
    // name the item.
    for (uint32_t index = 0; index < cached.items->size(); ++index) {
      entries.push_back({question, index, (*cached.items)[index], face});
    }
  }
  // Without keeping, answers serve one request only. Pending calls stay recorded, so a late reply
  // can still be stored for the next request instead of being asked for twice.
  if (!settings_.keepAnswers) {
    for (const auto& name : names) {
      if (!record(name).watchedPending) record(name).watched.reset();
    }
    std::erase_if(menus_, [](const auto& cached) { return !cached.second.pending; });
  }
  return entries;
}

}  // namespace fm_host
