#pragma once

#include <optional>
#include <string>

#include "common/expected.h"
#include "registration/resolution.h"

// Identifiers that differ only in case name one application to some readers
// (the launcher's registry, a desktop that folds case) and two to others.

namespace registration {

/// Why the bundle of `r` cannot be registered under its identifier, or none:
/// it claims the factory's identifier in another spelling, or its identifier
/// differs only in case from one registered already for another bundle that
/// is still there (the line names that one).
std::optional<common::Problem> spellingRefusal(const Resolution& r);

}  // namespace registration
