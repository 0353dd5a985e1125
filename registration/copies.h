#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/program_stamp.h"

// A client bundle's executables as copies of the installed programs: the
// main executable a copy of the launcher template, the extension's a copy
// of Fernwatch. A copy is told from another file by the program's stamp
// (common/program_stamp.h), never by its name; a symbolic link to the
// installed program follows every upgrade and needs nothing.

namespace registration::copies {

/// The installed programs that copies are compared with and made from.
struct InstalledPrograms {
  std::string launcher;   // the template, as "Brackwell"
  std::string extension;  // "Fernwatch"
};

/// One executable of a bundle that ought to be one of our programs.
struct Slot {
  std::string path;
  std::string program;    // the stamp's program name it should carry
  std::string installed;  // the installed program's path
};

/// What the file in a slot is, against the installed program.
struct Finding {
  enum class Kind { older, current, newer, link, foreign, missing, unknownVersion };
  Kind kind;
  std::string version;           // the copy's, for a copy
  std::string installedVersion;  // for a copy
  std::string detail;            // a link's target
};

/// Classifies a slot from what was read: whether the file is a symbolic
/// link (and to what), its stamp, and the installed program's stamp.
Finding classify(const Slot& slot, bool exists, const std::optional<std::string>& linkTarget,
                 const std::optional<common::program_stamp::Stamp>& stamp,
                 const common::program_stamp::Stamp& installed);

/// The line for a file that --update leaves as it is (every kind but older).
std::string leftLine(const Slot& slot, const Finding& finding);
/// The line for an old copy that --update replaced.
std::string updatedLine(const Slot& slot, const Finding& finding);
/// The line by which --check reports an old copy.
std::string oldCopyLine(const std::string& bundle, const Slot& slot, const Finding& finding);

/// The slots of `bundle`: its main executable (Contents/MacOS/<CFBundleExecutable>)
/// and, when it has one, its extension's (FinderSync.appex/Contents/MacOS/<its
/// CFBundleExecutable, else Fernwatch>).
std::vector<Slot> slotsOfBundle(const std::string& bundle, const InstalledPrograms& programs);

/// What --update did for one bundle: lines for standard output (one per
/// executable) and problems (one line each; status 1).
struct UpdateOutcome {
  std::vector<std::string> done;
  std::vector<std::string> problems;
};

/// Replaces each copy in `bundle` older than the installed program with the
/// installed program, atomically (a new file beside it, renamed over it),
/// keeping the copy's permission bits; leaves a newer copy, a link, or a
/// file that is not that program as it is, with one line each.
UpdateOutcome updateCopies(const std::string& bundle, const InstalledPrograms& programs);

/// For --check: one line per copy in `bundle` older than the installed
/// program (none when every executable is current, newer, a link or not ours).
std::vector<std::string> findOldCopies(const std::string& bundle,
                                       const InstalledPrograms& programs);

}  // namespace registration::copies
