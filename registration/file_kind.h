#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"
#include "registration/desktop_entry.h"
#include "registration/resolution.h"
#include "registration/temporary_files.h"

// One kind of file registration writes, whole in one row: what it reads,
// why nothing may be written for it, what it changes, where its marked
// files lie and which folders it writes into. A new kind is one file holding its row and one line
// in the table (file_kinds.cc); nothing else names its files.

namespace registration {

/// What a kind reads into the snapshot.
struct Reads {
  /// A folder whose files ending in `extension` (every entry for "") are
  /// listed, and read unless `read` is false; below its subfolders too when `recursive`.
  struct Scan {
    std::string folder;
    std::string extension;
    bool recursive = false;
    bool read = true;
  };
  std::vector<std::string> files{};
  std::vector<Scan> scans{};
  /// Paths whose being there (as anything, links not followed) is looked up.
  std::vector<std::string> lookUps{};
  /// Paths whose being there (links followed) is looked up.
  std::vector<std::string> reachable{};
  /// Programs looked for in the folders of PATH.
  std::vector<std::string> programs{};
  /// Files read whose owner is decided: whether the bundles their marks
  /// name are folders is looked up (for those files alone, not for every
  /// file a scan reads).
  std::vector<std::string> owners{};
};

/// A folder where a kind's files carry the mark of the bundle they were written for.
struct MarkedFolder {
  std::string path;
  std::string extension;
};

/// What one kind's plan adds: its changes and warnings, and what it tells
/// the kinds after it (the desktop entry records the icon and the folders made).
struct Contribution {
  std::vector<FileChange> changes{};
  std::vector<std::string> warnings{};
  /// The folders below the data folder made for its files, relative; and
  /// those below the configuration folder.
  std::vector<std::string> madeFolders{};
  std::vector<std::string> madeConfigFolders{};
  /// The icon the desktop entry names, and the icon files installed for it.
  std::optional<std::string> entryIcon{};
  std::vector<desktop::InstalledIcon> installedIcons{};
  /// The folders that go once the changes leave them empty.
  std::vector<std::string> foldersToRemove{};
  /// The desktop entry kept as someone else edited it.
  std::optional<std::string> keptEdited{};

  void change(std::string path, std::optional<std::string> contents, mode_t mode = 0644,
              bool throughLinks = true) {
    changes.push_back({std::move(path), std::move(contents), mode, throughLinks});
  }
};

struct FileKind {
  std::string_view name;
  /// What its warnings are about.
  Topic topic;
  /// The files it needs, given what the snapshot holds so far (the reads
  /// run in two rounds: a read may follow from what the first found).
  Reads (*reads)(const Places&, const Client&, Mode, const Snapshot& sofar);
  /// The line why nothing may be written for this kind of file; none when it may.
  std::optional<common::Problem> (*check)(const Resolution&);
  /// Its changes, given the contributions of the kinds before it in the table.
  Contribution (*plan)(const Resolution&, const std::vector<Contribution>& before);
  /// Where its marked files lie, for --check and --prune; none for a kind without marks.
  std::vector<MarkedFolder> (*marked)(const Places&);
  /// The folders it writes into and the names it writes there, for the
  /// temporary files a killed run left; a "*" in a path stands for each
  /// folder there.
  std::vector<WrittenFolder> (*written)(const Places&);
};

/// The rows, one file each.
FileKind iconFiles();
FileKind mimeappsList();
FileKind activationFile();
FileKind dolphinServiceMenu();
FileKind fileManagerAction();
FileKind thunarActions();
FileKind desktopEntryFile();

/// Every kind, in the order they are read, checked and planned.
const std::vector<FileKind>& fileKinds();
/// Every kind's written folders.
std::vector<WrittenFolder> writtenFolders(const Places& places);
/// Every kind's marked folders, the desktop entries' first.
std::vector<MarkedFolder> markedFolders(const Places& places);

/// The client bundles `text` names by its mark, whichever group it is in:
/// the desktop entry's group first, then the activation file's.
std::vector<std::string> marksOf(std::string_view text);

}  // namespace registration
