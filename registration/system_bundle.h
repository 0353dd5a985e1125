#pragma once

#include <optional>

#include "common/expected.h"
#include "registration/client.h"

// A bundle registered for every user of the machine runs as each of them:
// nobody but root may change what it runs, and everybody must be able to run it.

namespace registration {

/// The one line why `client` may not be registered for every user: a file or
/// folder from / down to its executables (links followed, the link's own
/// folder and its target's both) that root does not own or that its group
/// or others may write, or a folder of the bundle, an executable or the
/// Info.plist that others may not read (and search or run); none when it may.
std::optional<common::Problem> whyNotForEveryUser(const Client& client);

}  // namespace registration
