#pragma once

#include <string>
#include <vector>

#include "common/problems.h"
#include "registration/plan.h"

namespace registration {

/// Makes the changes of `plan` in order. A removal takes the file itself
/// away: a link goes and the file it names stays. A write replaces the file
/// atomically; a link is written through (it stays a link) only when the file
/// it resolves to is a regular file inside one of `folders` (the data and
/// configuration folders written into), resolved; otherwise the link is left
/// as it is with one line in the plan's warnings. Stops at the first that
/// fails, the one problem. Then the folders the plan lets go are removed
/// where they are empty.
common::Problems applyPlan(Plan& plan, const std::vector<std::string>& folders);

}  // namespace registration
