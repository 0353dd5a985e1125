#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/expected.h"
#include "common/problems.h"
#include "registration/plan.h"

namespace registration {

/// What carrying out a plan came to.
struct Applied {
  /// The first failure; ok() when there was none.
  common::Problems problems;
  /// Whether any file was changed (a failure before the first rename changes none).
  bool changedFiles = false;
};

/// A file another program may write while a run works on it (a desktop's
/// settings panel, a file manager's "Open With", `gio mime`), none of which
/// takes our lock: it is replaced by exchange (renameat2 RENAME_EXCHANGE) and
/// the file displaced compared with the text the plan was made from.
struct SharedFile {
  std::string path;
  std::optional<std::string> plannedFrom;  // none: there was no file
};
/// The contents to write at `path` planned again from what it was found to
/// hold (`found`, none for no file): the text, none to remove it; or the
/// line why nothing may be written now.
using Replan = std::function<common::Expected<std::optional<std::string>>(
    const std::string& path, const std::optional<std::string>& found)>;

/// How often a shared file is planned again before the run gives up on it.
inline constexpr int kSharedFileTries = 5;

/// Carries out `plan` all or nothing, as far as the file system allows:
/// every new content is first written to a temporary file beside the file
/// it replaces (for a link written through, beside the file it names), under
/// a name no watcher reads (".<name>.<pid>.XXXXXX"), and flushed; every file to be
/// removed is checked to lie in a folder that may be changed. Only when all
/// of that succeeded are the temporary files renamed into place, in order,
/// then the files removed, then the folders the plan lets go removed where
/// they are empty. A failure before the first rename removes the temporary
/// files (and the folders made for them) and changes nothing; it names the
/// file and why. A link is written through only when the file it resolves to
/// is a regular file inside one of `folders` (the data and configuration
/// folders written into), resolved; otherwise it is left as it is, with one
/// line in the plan's warnings. A change to one of `shared` is put in place by
/// exchange; when the file displaced is not the one planned from, another
/// program wrote it meanwhile: `replan` gives the contents for what it wrote,
/// and they are exchanged in again, up to kSharedFileTries times; then the
/// other program's text is left in place and the failure names the file.
/// Where the file system cannot exchange, the file is compared just before
/// the rename instead.
Applied applyPlan(Plan& plan, const std::vector<std::string>& folders,
                  const std::vector<SharedFile>& shared = {}, const Replan& replan = {});

}  // namespace registration
