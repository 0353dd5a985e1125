#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/expected.h"
#include "common/open_failure.h"

// The file manager's side of the Finder extensions: which registered
// extensions watch a folder, what their menus hold, and choosing an entry.
// Plain C++: the file manager's objects and the bus are reached through the
// two small interfaces below.
namespace fm_host {

using Clock = std::chrono::steady_clock;

/// A file as the file manager shows it (a NautilusFileInfo).
class FileItem {
 public:
  virtual ~FileItem() = default;
  /// Its path on the local disk; none for a location elsewhere.
  virtual std::optional<std::string> path() const = 0;
  /// The local path of the folder that holds it, or none.
  virtual std::optional<std::string> parentPath() const = 0;
};

/// One menu item of an extension: title and symbol ("" for none).
struct ExtensionItem {
  std::string title;
  std::string symbol;
  friend bool operator==(const ExtensionItem&, const ExtensionItem&) = default;
};

/// What a menu is asked for: kind, target folder, selected items.
struct MenuQuestion {
  std::string extension;  // the bus name
  uint32_t kind = 0;
  std::string target;
  std::vector<std::string> selection;
  friend auto operator<=>(const MenuQuestion&, const MenuQuestion&) = default;
};

/// One entry the file manager shows, with what choosing it asks for, and
/// the client it opens in as it was registered when the entry was made (so
/// that an entry that outlives the registration still names its client).
struct MenuEntry {
  MenuQuestion question;
  uint32_t index = 0;
  ExtensionItem item;
  common::open_failure::ClientFace face;
};

/// Why choosing an entry came to nothing: the open that the extension made
/// failed (the reply came once it had completed), or the extension could
/// not be reached. `line` is for the log; `scheme` the scheme of a failed open.
struct ChooseFailure {
  common::open_failure::Reason reason;
  std::string line;
  std::string scheme;
};

/// The calls to the extension processes. Replies are delivered only inside
/// pump(), one at a time, on the calling thread.
class ExtensionBus {
 public:
  /// The answer to a call, or the error that came instead.
  template <typename T>
  using Reply = std::function<void(common::Expected<T> answer)>;
  /// Told, once the call has ended, why it came to nothing; none when the open succeeded.
  using Done = std::function<void(std::optional<ChooseFailure> failure)>;

  virtual ~ExtensionBus() = default;
  virtual void watchedDirectories(const std::string& extension,
                                  Reply<std::vector<std::string>> reply) = 0;
  virtual void menu(const MenuQuestion& question, Reply<std::vector<ExtensionItem>> reply) = 0;
  /// Asks for the entry's action; `done` is told how it went (once the open
  /// has completed), later, from the thread's default main context.
  virtual void choose(const MenuEntry& entry, Done done) = 0;
  /// Delivers the replies that have arrived, then waits for more until
  /// `settled` holds or `deadline` passes.
  virtual void pump(Clock::time_point deadline, const std::function<bool()>& settled) = 0;
};

struct HostSettings {
  /// The longest a menu request waits for extensions, all of them together.
  std::chrono::milliseconds budget{200};
  /// How long an extension's menu answer serves the same question again.
  std::chrono::milliseconds menuCacheFor{2000};
  /// How long an extension's watched directories are taken as known.
  std::chrono::milliseconds watchedCacheFor{10000};
  /// How long an extension that failed is left alone.
  std::chrono::milliseconds retryAfter{30000};
};

/// Whether `folder` or one of its parents is in `watched` (paths compared
/// component by component; "/" holds everything).
bool isInWatchedSet(std::string_view folder, const std::vector<std::string>& watched);

/// The bus name of a Finder extension's activation file, or none when the
/// text is not one (no [D-BUS Service] group, no marker, no Name).
std::optional<std::string> markedServiceName(std::string_view fileText);

/// The registered Finder extensions: each bus name with a stamp of the
/// activation files that name it (their names and identities), which changes
/// whenever one of them is written, replaced or removed.
using Registrations = std::map<std::string, std::string>;

/// The bus names whose registration differs between `before` and `after`:
/// added, removed, or with another stamp. Sorted.
std::vector<std::string> changedRegistrations(const Registrations& before,
                                              const Registrations& after);

/// A folder of activation files, read through the guarded reader. A file
/// whose identity (device, inode, size, times) has not changed since the
/// last scan is not read again; a file the reader refuses (not a regular
/// file, too large, unreadable) is passed over, with one log line until it
/// changes.
class ActivationFolder {
 public:
  using Log = std::function<void(const std::string& line)>;
  ActivationFolder(std::string folder, Log log);

  /// Reads the folder again: the Finder extensions registered there now.
  Registrations scan();
  const std::string& path() const { return folder_; }
  /// Whether the folder could be read at the last scan (it may not exist yet).
  bool present() const { return present_; }

 private:
  struct Known {
    std::string identity;
    std::optional<std::string> name;  // none: not an extension, or refused
  };
  std::string folder_;
  Log log_;
  bool present_ = false;
  std::map<std::string, Known> files_;  // by file name
};

/// The bus names of `registrations`, sorted.
std::vector<std::string> namesOf(const Registrations& registrations);

/// The extensions' menus for the file manager's context menus.
class ExtensionHost {
 public:
  using Log = std::function<void(const std::string& line)>;
  /// Shows the user a message under a client's name and icon: a desktop notification.
  using TellUser = std::function<void(const common::open_failure::ClientFace& client,
                                      const common::open_failure::Message& message)>;
  /// The client of an extension (a bus name) as registered now.
  using FaceOf = std::function<common::open_failure::ClientFace(const std::string& extension)>;
  /// Without `faceOf`, a client is named by its extension's bus name.
  ExtensionHost(ExtensionBus& bus, std::function<std::vector<std::string>()> registered, Log log,
                HostSettings settings = {}, TellUser tellUser = {}, FaceOf faceOf = {});

  /// The item context menu for `items` (the clicked items): the items kind,
  /// aimed at the folder that holds them, with them as the selection.
  std::vector<MenuEntry> itemsMenu(const std::vector<const FileItem*>& items);
  /// The background menu of `folder`, the folder the window shows.
  std::vector<MenuEntry> backgroundMenu(const FileItem& folder);
  /// The toolbar's menu in a window showing `folder`, for a file manager
  /// whose modules may add toolbar buttons: the toolbar kind, aimed at it.
  std::vector<MenuEntry> toolbarMenu(const FileItem& folder);
  /// Asks the entry's extension to run its action; returns at once. When the
  /// open fails, or the extension cannot be reached, the user is told in
  /// words under the entry's client; an extension that cannot be reached is
  /// also one line in the log (a failed open is one in the extension's).
  void choose(const MenuEntry& entry);

  /// The registrations of `changed` (bus names) changed: forgets what it
  /// knew of those extensions (watched sets, menus, failures), so the next
  /// request asks them afresh. Every other extension keeps its state, a
  /// pause after a failure included.
  void registrationsChanged(const std::vector<std::string>& changed);
  /// Whether answers asked for are still on their way.
  bool awaitingAnswers() const;
  /// Takes in the answers that arrived since the last request, without
  /// waiting; true when one came (the menus may have changed).
  bool collectAnswers();

 private:
  enum class State { unknown, answering, failed };
  struct Extension {
    State state = State::unknown;
    Clock::time_point failedAt;
    std::optional<std::vector<std::string>> watched;
    Clock::time_point watchedAt;
    bool watchedPending = false;
    std::optional<common::open_failure::ClientFace> face;
  };
  struct CachedMenu {
    std::optional<std::vector<ExtensionItem>> items;
    Clock::time_point at;
    bool pending = false;
  };

  std::vector<MenuEntry> menus(uint32_t kind, const std::string& target,
                               const std::vector<std::string>& selection);
  bool leftAlone(const Extension& extension, Clock::time_point now) const;
  const common::open_failure::ClientFace& faceOf(const std::string& name);
  void answered(const std::string& name);
  void failed(const std::string& name, const std::string& what, const std::string& error);

  ExtensionBus& bus_;
  std::function<std::vector<std::string>()> registered_;
  Log log_;
  HostSettings settings_;
  TellUser tellUser_;
  FaceOf faceOf_;
  unsigned answers_ = 0;  // replies taken in, for collectAnswers()
  std::map<std::string, Extension> extensions_;
  std::map<MenuQuestion, CachedMenu> menus_;
};

}  // namespace fm_host
