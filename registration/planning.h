#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registration/desktop_entry.h"
#include "registration/plan.h"

// What the planners share, inside the registration: the snapshot, the
// client, and what one planner works out for the next (the entry's icon
// record, the edited mimeapps.list, the schemes kept, the extension offered).

namespace registration {

/// What a new uca.xml holds besides the action.
inline constexpr std::string_view kEmptyActions =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n";
inline constexpr std::string_view kServiceGroup = "D-BUS Service";

/// The ownership rule's words for each kind of file that carries the mark.
inline constexpr Ownership kEntryOwnership{"Desktop Entry", false, "another application",
                                           "Name",          true,  false};
inline constexpr Ownership kActivationOwnership{kServiceGroup, false, "another program",
                                                "Exec",        true,  true};
inline constexpr Ownership kActionOwnership{"Desktop Entry", true,  "another program",
                                            "Name",          false, false};

struct InstalledEntry {
  std::string id;
  std::string path;
  std::string text;
  bool user = false;  // in the user's applications folder
};

struct Planning {
  Planning(const Snapshot& snapshot, const Client& client, const Places& places, bool removal,
           bool force = false)
      : snapshot(snapshot), client(client), places(places), removal(removal), force(force) {}

  const Snapshot& snapshot;
  const Client& client;
  const Places& places;
  bool removal;
  bool force;
  Plan plan;

  // Warnings, each planner's in its place of the order the user reads them.
  std::vector<std::string> scanWarnings, iconWarnings, schemeWarnings, extensionWarnings;

  std::vector<InstalledEntry> installed;
  /// The user's entries marked for the bundle: those to remove (for a
  /// registration, those under another identifier).
  std::vector<InstalledEntry> ours;
  /// The entry in our place, when it is ours: its record of icons and folders.
  std::string earlierEntry;
  desktop::ClientEntry entry;
  std::optional<std::string> bundleIcon;  // the bytes of the bundle's icon now
  std::optional<std::string> listBefore;  // the user's mimeapps.list
  std::string list;                       // and as the plan leaves it
  /// The extension offered: none without one, or when its scheme stays with another application.
  const Extension* extension = nullptr;
  /// The identifiers of activation files marked for the bundle that go.
  std::vector<std::string> staleActivations;

  std::string target() const { return places.applications() + "/" + client.desktopFileName(); }
  void change(std::string path, std::optional<std::string> contents, mode_t mode = 0644,
              bool throughLinks = true) {
    plan.changes.push_back({std::move(path), std::move(contents), mode, throughLinks});
  }
  // A file only consulted: its text, or none; a failure becomes a warning.
  std::optional<std::string> consult(const std::string& path,
                                     std::vector<std::string>& warnings) const {
    const FileState& state = snapshot.file(path);
    if (const std::string* failure = state.failure()) {
      warnings.push_back(*failure + "; passed over");
      return std::nullopt;
    }
    return *state.text();
  }
};

/// `text` with every control character written as a space.
std::string withoutControlCharacters(std::string text);
/// `text` with every line break written as a space.
std::string withoutLineBreaks(std::string text);
/// The value of `key` in `group` of the key file `text`, unescaped unless `raw`.
std::optional<std::string> valueIn(std::string_view text, std::string_view group,
                                   std::string_view key, bool raw = false);

/// The icon files of `id` in the user's theme, in any size.
std::vector<std::string> iconFilesOf(const Planning& p, const std::string& id);
/// Whether the icon file at `path` is one the registration installed: a
/// regular file (a link is the user's) whose bytes match what the desktop
/// entry `entryText` records for it; for an entry written before icons were
/// recorded, whose bytes are those of the bundle's icon now.
bool installedByUs(const Planning& p, const std::string& path, const std::string& entryText);
/// The folders of `relative` (paths below the data folder, as an entry
/// records them) as absolute paths; a record that reaches out of the data
/// folder is no record of ours.
std::vector<std::string> foldersBelow(const std::string& dataHome,
                                      const std::vector<std::string>& relative);
/// Records the folders from the data folder down to the file at `relative`
/// (below it) that the registration made: those the earlier entry records,
/// and those not there yet.
void madeFor(Planning& p, const std::string& relative);
/// The same for a file written at `path`, when it lies in the data folder or
/// the configuration folder.
void madeForFile(Planning& p, const std::string& path);
/// The action files in `folder` that carry our marker and name the bundle,
/// under the name registration writes; any other such file gets a warning.
std::vector<std::string> actionFilesFor(Planning& p, const std::string& folder);
/// What the user's uca.xml starts from when there is none: the system's
/// actions (so that they stay in Thunar), else an empty list.
std::string seedActions(const Planning& p, std::vector<std::string>& warnings);

}  // namespace registration
