#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registration/desktop_entry.h"
#include "registration/extension_files.h"
#include "registration/plan.h"

// What every kind of file is planned from: the snapshot, the client, and
// what is worked out from them once, before any kind is checked or planned
// (the installed entries, ours, the earlier entry, the icon's bytes, the
// mimeapps.list after the scheme defaults, the schemes kept, the extension
// offered, the activations that go). Only read after that.

namespace registration {

/// The ownership rule's words for each kind of file that carries the mark.
inline constexpr Ownership kEntryOwnership{
    desktop::kEntryGroup, false, "another application", "Name", true, false};
inline constexpr Ownership kActivationOwnership{kActivationGroup, false, "another program",
                                                "Exec",           true,  true};
inline constexpr Ownership kActionOwnership{
    desktop::kEntryGroup, true, "another program", "Name", false, false};

struct InstalledEntry {
  std::string id;
  std::string path;
  std::string_view text;  // as the snapshot holds it
  /// The bundle its mark names; none without one.
  std::optional<std::string_view> mark;
  bool user = false;  // in the user's applications folder
};

/// What a warning is about; the user reads them in this order.
enum class Topic { entry, entries, icons, schemes, extension };
struct Warning {
  Topic topic;
  std::string line;
};

struct Resolution {
  const Snapshot& snapshot;
  const Client& client;
  const Places& places;
  Mode mode;
  bool force = false;

  /// What working it out met: files passed over, schemes kept.
  std::vector<Warning> warnings{};
  std::vector<InstalledEntry> installed{};
  /// The user's entries marked for the bundle: those to remove (for a
  /// registration, those under another identifier).
  std::vector<InstalledEntry> ours{};
  /// The entry in our place, when it is ours: its record of icons and folders.
  std::string earlierEntry{};
  std::optional<std::string> bundleIcon{};  // the bytes of the bundle's icon now
  std::optional<std::string> listBefore{};  // the user's mimeapps.list
  std::string list{};                       // and with the defaults the run sets and takes back
  /// The URL schemes the entry is written for, and those that stay with another application.
  std::vector<std::string> schemes{};
  std::vector<SchemeKept> schemesKept{};
  /// The extension offered: none without one, or when its scheme stays with another application.
  const Extension* extension = nullptr;
  /// The identifiers of activation files marked for the bundle that go.
  std::vector<std::string> staleActivations{};

  bool removal() const { return mode == Mode::removal; }
  /// Where the client's desktop entry lies.
  std::string target() const { return places.applications() + "/" + client.desktopFileName(); }
  /// A removal that finds nothing registered for the bundle.
  bool nothingRegistered() const { return removal() && ours.empty() && staleActivations.empty(); }
  /// A file only consulted: its text, or none; a failure becomes a warning.
  std::optional<std::string> consult(const std::string& path,
                                     std::vector<std::string>& warnings) const;
};

/// The resolution for registering `client` (or taking it back) from `snapshot`.
Resolution resolve(const Snapshot& snapshot, const Client& client, const Places& places, Mode mode,
                   bool force);

/// `text` with every control character written as a space.
std::string withoutControlCharacters(std::string text);
/// `text` with every line break written as a space.
std::string withoutLineBreaks(std::string text);
/// The value of `key` in `group` of the key file `text`, unescaped unless `raw`.
std::optional<std::string> valueIn(std::string_view text, std::string_view group,
                                   std::string_view key, bool raw = false);

/// The icon files of `id` in the user's theme, in any size.
std::vector<std::string> iconFilesOf(const Resolution& r, const std::string& id);
/// Whether the icon file at `path` is one the registration installed: a
/// regular file (a link is the user's) whose bytes match what the desktop
/// entry `entryText` records for it; for an entry written before icons were
/// recorded, whose bytes are those of the bundle's icon now.
bool installedByUs(const Resolution& r, const std::string& path, std::string_view entryText);
/// The folders of `relative` (paths below the data folder, as an entry
/// records them) as absolute paths; a record that reaches out of the data
/// folder is no record of ours.
std::vector<std::string> foldersBelow(const std::string& dataHome,
                                      const std::vector<std::string>& relative);
/// The folders from the data folder down to the file at `relative` (below
/// it) that the registration made: those the earlier entry records, and
/// those not there yet.
std::vector<std::string> madeFor(const Resolution& r, const std::string& relative);
/// The same for a file written at `path`: none when it lies outside the data folder.
std::vector<std::string> madeForFile(const Resolution& r, const std::string& path);
/// The same for a file written at `path` in the configuration folder (the
/// entry records those apart); none when it lies outside it.
std::vector<std::string> madeForConfigFile(const Resolution& r, const std::string& path);

}  // namespace registration
