#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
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
  /// The longest a request waits for the answers it asked for, all of them
  /// together: an answer that comes later is shown once the file manager
  /// asks again (the module tells it to), so the wait holds its main loop
  /// no longer than this.
  std::chrono::milliseconds budget{20};
  /// How long an extension that failed is left alone.
  std::chrono::milliseconds retryAfter{30000};
  /// The menu kinds asked for together, at an extension's first request of
  /// any of them: a selection change then finds every kind known.
  std::vector<uint32_t> kinds{0, 1, 3};
  /// Whether answers are kept until what they are computed from changes;
  /// false asks the extensions at every request (for comparison only).
  bool keepAnswers = true;
};
/// Whether `folder` or one of its parents is in `watched` (paths compared
/// component by component; "/" holds everything).
bool isInWatchedSet(std::string_view folder, const std::vector<std::string>& watched);

/// The bus name of a Finder extension's activation file, or none when the
/// text is not one (no [D-BUS Service] group, no marker, no Name).
std::optional<std::string> markedServiceName(std::string_view fileText);

/// The program an activation file's Exec runs: its first word, unquoted as
/// the bus daemon does ('...' as it stands, "..." with \\ before " \\ $ `
/// taken out); none without an Exec or with an open quote.
std::optional<std::string> activationExecutable(std::string_view fileText);

/// The registered Finder extensions: each bus name with a stamp of the
/// activation files that name it (their names and identities), which changes
/// whenever one of them is written, replaced or removed. The host's stamps
/// also hold the identities of the files the extension's answers are
/// computed from (ActivationFolder::current()).
using Registrations = std::map<std::string, std::string>;

/// The folders of activation files the session's bus daemon reads, in its
/// order (its standard session service folders): `dataHome`/dbus-1/services,
/// that of each of `dataDirs`, then /usr/share's, where the daemon was built
/// to look too; each folder once. Of two files that name the same bus name,
/// the daemon starts that of the first folder: a user's own registration
/// shadows the system's.
std::vector<std::string> activationFolders(const std::string& dataHome,
                                           const std::vector<std::string>& dataDirs);

/// The registrations of folders read in order (`layers`, the first folder's
/// first): each bus name as the first folder that has it registers it.
Registrations firstOfEachName(const std::vector<Registrations>& layers);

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
  /// The registrations of the last scan, each stamp followed by the
  /// identities, as they are now, of the files that its extension process
  /// computes its watched set and menus from: the executable its activation
  /// file runs and that bundle's Info.plist. Files are looked at, not read.
  Registrations current() const;
  /// The files current() looks at, for the registrations of the last scan
  /// but those in `shadowing` (registered by an earlier folder).
  std::vector<std::string> configurationFiles(const Registrations& shadowing = {}) const;
  const std::string& path() const { return folder_; }
  /// The registrations of the last scan.
  const Registrations& last() const { return last_; }
  /// Whether the folder could be read at the last scan (it may not exist yet).
  bool present() const { return present_; }

 private:
  struct Known {
    std::string identity;
    std::optional<std::string> name;  // none: not an extension, or refused
    std::optional<std::string> executable;
  };
  std::string folder_;
  Log log_;
  bool present_ = false;
  std::map<std::string, Known> files_;  // by file name
  Registrations last_;
  std::map<std::string, std::string> executables_;  // by bus name: its first file's
};

/// The bus names of `registrations`, sorted.
std::vector<std::string> namesOf(const Registrations& registrations);

/// The extensions' menus for the file manager's context menus. An extension's
/// watched set and its menu of each kind are computed from its fixed
/// configuration, whatever the folder or the selection: they are asked for
/// once and kept until its registration stamp changes, so that neither a
/// selection change nor the first menu after its process idled out starts
/// it. Answers asked for after a change, which a process started before it
/// may have given, are kept only until that process ends.
class ExtensionHost {
 public:
  using Log = std::function<void(const std::string& line)>;
  /// Shows the user a message under a client's name and icon: a desktop notification.
  using TellUser = std::function<void(const common::open_failure::ClientFace& client,
                                      const common::open_failure::Message& message)>;
  /// The client of an extension (a bus name) as registered now.
  using FaceOf = std::function<common::open_failure::ClientFace(const std::string& extension)>;
  /// Without `faceOf`, a client is named by its extension's bus name.
  ExtensionHost(ExtensionBus& bus, std::function<Registrations()> registered, Log log,
                HostSettings settings = {}, TellUser tellUser = {}, FaceOf faceOf = {});
  /// Registrations without stamps: only registrationsChanged() renews answers.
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
  /// The process serving `name` on the bus ended (its name has no owner).
  void extensionEnded(const std::string& name);
  /// Whether answers asked for are still on their way.
  bool awaitingAnswers() const;
  /// Takes in the answers that arrived since the last request, without
  /// waiting; true when one came (the menus may have changed).
  bool collectAnswers();

 private:
  enum class State { unknown, answering, failed };
  struct Extension {
    unsigned generation = 0;  // replies to asks of another generation are dropped
    State state = State::unknown;
    Clock::time_point failedAt;
    std::optional<std::string> stamp;  // the registration the answers are for
    bool untilEnded = false;           // answers kept until the process ends
    std::optional<std::vector<std::string>> watched;
    bool watchedPending = false;
    std::optional<common::open_failure::ClientFace> face;
  };
  struct CachedMenu {
    std::optional<std::vector<ExtensionItem>> items;
    bool pending = false;
  };
  using MenuKey = std::pair<std::string, uint32_t>;  // extension, kind

  std::vector<MenuEntry> menus(uint32_t kind, const std::string& target,
                               const std::vector<std::string>& selection);
  Extension& record(const std::string& name);
  /// Forgets `name`'s answers and failures; with `untilEnded`, the answers
  /// asked for next are kept only until its process ends.
  void forget(const std::string& name, bool untilEnded);
  void forgetAnswers(const std::string& name);
  void askWatched(const std::string& name);
  void askMenu(const MenuQuestion& question);
  bool leftAlone(const Extension& extension, Clock::time_point now) const;
  const common::open_failure::ClientFace& faceOf(const std::string& name);
  void answered(const std::string& name);
  void failed(const std::string& name, const std::string& what, const std::string& error);

  ExtensionBus& bus_;
  std::function<Registrations()> registered_;
  Log log_;
  HostSettings settings_;
  TellUser tellUser_;
  FaceOf faceOf_;
  unsigned answers_ = 0;  // replies taken in, for collectAnswers()
  unsigned generations_ = 0;
  std::map<std::string, Extension> extensions_;
  std::map<MenuKey, CachedMenu> menus_;
};

}  // namespace fm_host
