#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/expected.h"
#include "registration/client.h"
#include "registration/places.h"
#include "registration/snapshot.h"

// What one registration or removal changes, planned from a snapshot of the
// files alone: a plain function of the snapshot and the client, built from a
// table of the kinds of file registration writes (file_kind.h).

namespace registration {

/// One change to a file: its new contents, or none to remove it.
struct FileChange {
  std::string path;
  std::optional<std::string> contents;
  mode_t mode = 0644;  // for a new file; an existing one keeps its own
  /// Whether a link at `path` is written through (it stays a link) rather
  /// than replaced, and an existing file keeps its mode.
  bool throughLinks = true;
  /// Whether it changes what the snapshot found: other contents than the
  /// file held (or a file that was not there), a file removed that was there.
  /// A plan holds only changes that do.
  bool changes = true;
};

/// A URL scheme of the client's whose default belongs to another application.
struct SchemeKept {
  std::string scheme;
  std::string holder;  // the other application's desktop-file id
  /// The mimeapps.list that names it; empty when no list names anyone and
  /// the other application is simply the one installed for the scheme.
  std::string list;
};

/// What one registration or removal changes, and the warnings it has for the user.
struct Plan {
  /// Why nothing may be changed; the rest is empty then.
  std::optional<common::Problem> refusal;
  std::vector<FileChange> changes;
  std::vector<std::string> warnings;
  /// The URL schemes a registration makes the client handle.
  std::vector<std::string> schemes;
  /// Folders that the registration made and that go once the changes leave
  /// them empty (a folder that still holds something stays).
  std::vector<std::string> foldersToRemove;
  /// The client's schemes that stay with another application.
  std::vector<SchemeKept> schemesKept;
  /// The client's desktop entry when someone else edited it and it is kept
  /// as they left it (a registration without `force`).
  std::optional<std::string> keptEdited;
  /// A removal that found nothing registered for the bundle.
  bool nothingRegistered = false;
  /// Whether a desktop entry of the user's applications folder changes, so
  /// that the folder's database is refreshed.
  bool refreshes = false;
  /// The mode of the folders it makes: every user reads a registration's
  /// for every user, and only its user a user's.
  mode_t folderMode = 0700;

  bool changesAnything() const;
};

/// The plan that registers `client` (Mode::registration) or takes it back,
/// from what `snapshot` found in `places`. A registration keeps a desktop
/// entry of ours that someone else edited (a menu editor) unless `force`.
Plan plan(const Snapshot& snapshot, const Client& client, const Places& places, Mode mode,
          bool force = false);

/// Who owns the file `text` when it is not ours to replace for `bundlePath`:
/// ours is marked for that bundle, or for a bundle no longer there
/// (`bundleThere` false for its mark). The one rule for every kind of file
/// that carries the mark.
struct Ownership {
  std::string_view group;      // the key-file group that holds the mark
  bool needsMarker = false;    // also X-Zephrane-FinderSync=true (the action files)
  std::string_view stranger;   // "another application", "another program"
  std::string_view namingKey;  // "Name", "Exec"
  bool namedAlways = true;     // "(Name=)" even when it has none
  bool rawName = false;        // the name as written, not unescaped
};
std::optional<std::string> ownerOtherThan(const Ownership& rule, std::string_view text,
                                          const std::string& bundlePath, const Snapshot& snapshot);

}  // namespace registration
