/*
 * Builds the extensions' context menus within one time budget and remembers what each extension
 * last answered. A request goes through menus(), which first fetches the watched directories it
 * lacks, then puts the question to the extensions whose set holds the target folder, and turns the
 * answers into entries. The replies write into extensions_ and menus_ rather than into the
 * request, so one that misses its request can still serve a later one. answered() and failed()
 * keep the state that decides whether an extension is asked at all.
 */
#include "file_manager_hosts/host/extension_host.h"

#include <algorithm>

#include "common/extension_protocol.h"
#include "common/key_file.h"

namespace fm_host {
namespace {

constexpr char kServiceGroup[] = "D-BUS Service";

}  // namespace

bool isInWatchedSet(std::string_view folder, const std::vector<std::string>& watched) {
  // The view is trimmed, not the caller's string: "/a/b/" is compared as "/a/b". The size test in
  // the loop keeps "/" from shrinking to nothing.
  for (std::string_view directory : watched) {
    while (directory.size() > 1 && directory.back() == '/') directory.remove_suffix(1);
    // The root needs its own case: for the folder "/a" the test below would look at folder[1],
    // which is 'a' and not a slash.
    if (directory == "/" && folder.starts_with("/")) return true;
    // A shared prefix is not enough. With "/a/b" watched, "/a/b/c" has a slash at index 4 and
    // matches, while "/a/bc" has 'c' there and does not. Comparing the sizes first keeps the index
    // inside the view when both are equal.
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
  // The marker must read exactly "true" once unescaped; any other value counts like a missing one.
  if (!marker || key_file::unescaped(*marker) != "true" || !name) return std::nullopt;
  std::string busName = key_file::unescaped(*name);
  if (busName.empty()) return std::nullopt;
  return busName;
}

std::vector<std::string> changedRegistrations(const Registrations& before,
                                              const Registrations& after) {
  std::vector<std::string> changed;
  // Finds removed names and changed stamps; the second loop adds only names `before` lacks, so no
  // name is listed twice. From {a:1, b:1} to {b:2, c:1}, this loop gives a and b, the next one c.
  for (const auto& [name, stamp] : before) {
    auto now = after.find(name);
    if (now == after.end() || now->second != stamp) changed.push_back(name);
  }
  for (const auto& [name, stamp] : after) {
    if (!before.count(name)) changed.push_back(name);
  }
  // Each loop runs in map order, but their results joined need not be sorted: c removed and b
  // added gives c, b.
  std::sort(changed.begin(), changed.end());
  return changed;
}

std::vector<std::string> namesOf(const Registrations& registrations) {
  std::vector<std::string> names;
  for (const auto& registration : registrations) names.push_back(registration.first);
  return names;
}

// The bus is held by reference, and the callbacks handed to it capture `this`: both the bus and
// this host must outlive every call still to be delivered.
ExtensionHost::ExtensionHost(ExtensionBus& bus,
                             std::function<std::vector<std::string>()> registered, Log log,
                             HostSettings settings, TellUser tellUser, FaceOf faceOf)
    : bus_(bus),
      registered_(std::move(registered)),
      log_(std::move(log)),
      settings_(settings),
      tellUser_(std::move(tellUser)),
      faceOf_(std::move(faceOf)) {}

std::vector<MenuEntry> ExtensionHost::itemsMenu(const std::vector<const FileItem*>& items) {
  if (items.empty()) return {};
  // The items' menu aims at the folder the window shows: the one holding them.
  std::optional<std::string> target = items.front()->parentPath();
  if (!target) return {};
  std::vector<std::string> selection;
  // One item without a local path drops the whole menu; otherwise the extension would act on fewer
  // files than were clicked.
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

// The callback holds its own copy of the entry, since the caller's may be gone when the reply
// comes. A failure here leaves the extension's state alone, so it starts no pause for menu
// requests.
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
  // Replies still on their way land in fresh records, which is harmless.
  for (const auto& name : changed) extensions_.erase(name);
  // Menus are keyed by the whole question, so one extension can have many; the scan removes them
  // all.
  std::erase_if(menus_, [&](const auto& cached) {
    return std::find(changed.begin(), changed.end(), cached.first.extension) != changed.end();
  });
}

// Counts only watched-directory and menu calls; a choose() under way does not show here.
bool ExtensionHost::awaitingAnswers() const {
  return std::any_of(extensions_.begin(), extensions_.end(),
                     [](const auto& extension) { return extension.second.watchedPending; }) ||
         std::any_of(menus_.begin(), menus_.end(),
                     [](const auto& cached) { return cached.second.pending; });
}

bool ExtensionHost::collectAnswers() {
  unsigned before = answers_;
  // A deadline of now and a condition that already holds make the pump deliver what has arrived
  // without waiting.
  bus_.pump(Clock::now(), [] { return true; });
  // Failed replies count too, as both reply handlers raise the counter before looking at the
  // result. Testing for a difference, not for a larger value, also holds when the unsigned counter
  // wraps.
  return answers_ != before;
}

const common::open_failure::ClientFace& ExtensionHost::faceOf(const std::string& name) {
  // Looked up once per registration: a change of it forgets the record.
  Extension& extension = extensions_[name];
  if (!extension.face) {
    extension.face = faceOf_ ? faceOf_(name) : common::open_failure::ClientFace{name, "", ""};
  }
  return *extension.face;
}

// With a pause of 30 s, an extension that failed at 0 s is skipped at 29 s and asked again from 30
// s on. Its state stays `failed` until an answer comes.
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
  // Set on repeated failures as well, so each one starts the pause anew even though it logs
  // nothing.
  extension.failedAt = Clock::now();
  // Without a set, menus() puts no question to the extension, even in a request that had already
  // listed it; after the pause the set is fetched first.
  extension.watched.reset();
}

std::vector<MenuEntry> ExtensionHost::menus(uint32_t kind, const std::string& target,
                                            const std::vector<std::string>& selection) {
  const Clock::time_point start = Clock::now();
  // Both rounds below share this deadline: if the watched directories take 150 ms of a 200 ms
  // budget, the menus have 50 ms left.
  const Clock::time_point deadline = start + settings_.budget;
  // A pending record has no answer time yet and must stay, or the same question would be sent
  // twice.
  std::erase_if(menus_, [&](const auto& cached) {
    return !cached.second.pending && start - cached.second.at >= settings_.menuCacheFor;
  });

  // A request waits only for the calls it made itself: a call still on its
  // way from an earlier request has had its wait, and an extension that does
  // not answer must not cost every request the whole budget again.
  std::vector<std::string> names;
  std::vector<std::string> askedNow;
  for (const auto& name : registered_()) {
    Extension& extension = extensions_[name];
    if (leftAlone(extension, start)) continue;
    // Listed before the freshness test, so an extension with a known set, or one already being
    // asked, still takes part in the second round.
    names.push_back(name);
    bool fresh = extension.watched && start - extension.watchedAt < settings_.watchedCacheFor;
    if (fresh || extension.watchedPending) continue;
    extension.watchedPending = true;
    askedNow.push_back(name);
    // The reply may come in a later pump, after this request has returned. It therefore captures
    // the name by value and looks the record up again, as registrationsChanged() may have erased
    // it meanwhile.
    bus_.watchedDirectories(name, [this, name](common::Expected<std::vector<std::string>> paths) {
      Extension& answered_ = extensions_[name];
      answered_.watchedPending = false;
      ++answers_;
      if (!paths) return failed(name, "watched directories", paths.error().line);
      answered(name);
      answered_.watched = std::move(*paths);
      answered_.watchedAt = Clock::now();
    });
  }
  bus_.pump(deadline, [&] {
    return std::none_of(askedNow.begin(), askedNow.end(),
                        [&](const auto& name) { return extensions_[name].watchedPending; });
  });

  std::vector<MenuQuestion> questions;
  std::vector<MenuQuestion> questionsNow;
  for (const auto& name : names) {
    const Extension& extension = extensions_[name];
    // A set being fetched again still serves in the meantime.
    if (!extension.watched || !isInWatchedSet(target, *extension.watched)) continue;
    MenuQuestion question{name, kind, target, selection};
    questions.push_back(question);
    CachedMenu& cached = menus_[question];
    // A question already answered or on its way is not sent again. It stays in `questions`, so its
    // items are shown if they are there by the end, but nothing waits for it.
    if (cached.items || cached.pending) continue;
    cached.pending = true;
    questionsNow.push_back(question);
    bus_.menu(question, [this, question](common::Expected<std::vector<ExtensionItem>> items) {
      CachedMenu& answer = menus_[question];
      answer.pending = false;
      ++answers_;
      answer.at = Clock::now();
      if (!items) return failed(question.extension, "menu", items.error().line);
      answered(question.extension);
      answer.items = std::move(*items);
    });
  }
  bus_.pump(deadline, [&] {
    return std::none_of(questionsNow.begin(), questionsNow.end(),
                        [&](const auto& question) { return menus_[question].pending; });
  });

  std::vector<MenuEntry> entries;
  for (const auto& question : questions) {
    const CachedMenu& cached = menus_[question];
    // No items means the call failed or is still under way; the other extensions' entries are
    // returned without it.
    if (!cached.items) continue;
    const common::open_failure::ClientFace& face = faceOf(question.extension);
    // The index restarts at 0 for each question: it is the item's place in that extension's own
    // answer, not in the combined menu.
    for (uint32_t index = 0; index < cached.items->size(); ++index) {
      entries.push_back({question, index, (*cached.items)[index], face});
    }
  }
  return entries;
}

}  // namespace fm_host
