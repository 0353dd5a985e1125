#pragma once

#include <string>
#include <vector>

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

/// Carries out `plan` all or nothing, as far as the file system allows:
/// every new content is first written to a temporary file beside the file
/// it replaces (for a link written through, beside the file it names), under
/// a name no watcher reads (".<name>.XXXXXX"), and flushed; every file to be
/// removed is checked to lie in a folder that may be changed. Only when all
/// of that succeeded are the temporary files renamed into place, in order,
/// then the files removed, then the folders the plan lets go removed where
/// they are empty. A failure before the first rename removes the temporary
/// files (and the folders made for them) and changes nothing; it names the
/// file and why. A link is written through only when the file it resolves to
/// is a regular file inside one of `folders` (the data and configuration
/// folders written into), resolved; otherwise it is left as it is, with one
/// line in the plan's warnings.
Applied applyPlan(Plan& plan, const std::vector<std::string>& folders);

}  // namespace registration
