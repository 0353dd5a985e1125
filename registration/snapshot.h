#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "registration/client.h"
#include "registration/places.h"
#include "registration/user_files.h"

// Every file a registration or removal looks at, read once through the
// guarded reader before anything is planned, so that the plan is a plain
// function of what was there.

namespace registration {

/// One file as it was found.
struct FileState {
  enum class Kind { missing, regular, link, other };
  Kind kind = Kind::missing;  // the path itself, links not followed
  /// Its text (links followed), or why it cannot be read; none read as missing.
  TextOrFailure read = std::optional<std::string>();

  bool present() const { return kind != Kind::missing; }
  /// Its text; none when it is missing or cannot be read.
  const std::optional<std::string>* text() const { return read ? &*read : nullptr; }
  /// The bundle that the mark in its desktop entry's group names
  /// (desktop::kBundleKey), taken from its text as it is read: planning
  /// looks for it in every entry, for every bundle of a run.
  std::optional<std::string> entryMark = std::nullopt;
  /// `read` set to `text` (none for no file), and the mark taken from it.
  void setText(TextOrFailure text);
  const std::string* failure() const { return read ? nullptr : &read.error().line; }
};

/// What a run does: register a client, or take its registration back.
enum class Mode { registration, removal };

struct Snapshot {
  /// Looked up by path for each entry of a listing, by every plan of a run.
  std::unordered_map<std::string, FileState> files;
  /// The files below each folder scanned, in the order the folder gave them.
  std::map<std::string, std::vector<std::string>> listings;
  /// Paths looked up that exist (as anything).
  std::set<std::string> existing;
  /// Bundle paths that are folders now, among those named by the marks of
  /// the files whose owner is decided (Reads::owners).
  std::set<std::string> bundlesThere;
  /// Paths looked up that exist with links followed.
  std::set<std::string> reachable;
  /// The programs looked for that are in the folders of PATH.
  std::set<std::string> programs;

  /// How each folder of `listings` was scanned, and what was asked of the
  /// source besides the files: one snapshot serves every bundle of a run,
  /// each bundle's reads adding only what no bundle before it read.
  struct Scanned {
    std::string extension;
    bool recursive = false;
    bool read = true;
  };
  std::map<std::string, Scanned> scans;
  /// The files read whose entryMark names each bundle: a bundle's reads
  /// find its entries without going through every file.
  std::unordered_map<std::string, std::set<std::string>> markedFiles;
  std::set<std::string> lookedUp;
  std::set<std::string> reachAsked;
  std::set<std::string> programsAsked;
  std::set<std::string> marksAsked;

  /// The file at `path`; missing when it was not looked at.
  const FileState& file(const std::string& path) const;
  /// The files of `folder`; empty when it was not scanned or holds none.
  const std::vector<std::string>& listing(const std::string& folder) const;
  bool exists(const std::string& path) const { return existing.contains(path); }
};

/// Where a snapshot's files are read from: the disk, or files held in memory.
class FileSource {
 public:
  virtual ~FileSource() = default;
  /// The file at `path` as it is found.
  virtual FileState read(const std::string& path) = 0;
  /// The paths in `folder` ending in `extension` (every entry for ""), in
  /// the order the folder gives them; below its subfolders too when `recursive`.
  virtual std::vector<std::string> list(const std::string& folder, const std::string& extension,
                                        bool recursive) = 0;
  /// Whether `path` is there as anything, links not followed (`followed` false) or followed.
  virtual bool there(const std::string& path, bool followed) = 0;
  /// Whether the program `name` is in the folders of PATH.
  virtual bool installed(const std::string& name) = 0;
  /// Whether `path` is a folder (a bundle a mark names).
  virtual bool isFolder(const std::string& path) = 0;
};

/// Reads from `source` what each kind of file needs for planning the
/// registration or the removal of `client` in `places` (file_kind.h).
Snapshot takeSnapshot(const Places& places, const Client& client, Mode mode, FileSource& source);
/// The same from the disk, every file through the guarded reader.
Snapshot takeSnapshot(const Places& places, const Client& client, Mode mode);

/// Adds to `snapshot` from `source` what planning `client` reads that it
/// does not hold yet: the run's one snapshot, grown bundle by bundle, so
/// that what every bundle reads (the folders' listings and their files) is
/// read once per run.
void extendSnapshot(Snapshot& snapshot, const Places& places, const Client& client, Mode mode,
                    FileSource& source);
/// Reads again from `source` what a run changed at `paths` (files written
/// or removed, folders made or removed): each of them and each folder
/// above them that the snapshot looked up or listed, the files a listing
/// shows anew read. The rest of the snapshot stays as it was read.
void refreshSnapshot(Snapshot& snapshot, const std::vector<std::string>& paths, FileSource& source);
/// The disk as a source, every file through the guarded reader.
std::unique_ptr<FileSource> diskSource();

/// The program `name` in the folders of PATH; none when there is none.
std::optional<std::string> programInPath(const std::string& name);

/// Where the bundle's icon goes in the theme folder `icons` for the
/// identifier `id`, by its file `source` and its `bytes`: an SVG under
/// scalable/apps, a PNG under the size folder of its size; none for a
/// ".png" that is no PNG.
std::optional<std::string> themeIconPath(const std::string& source, const std::string& bytes,
                                         const std::string& icons, const std::string& id);

}  // namespace registration
