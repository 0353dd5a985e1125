#pragma once

#include <string>

namespace platform {

/// A new random (version 4) UUID in its textual form: 32 lower-case
/// hexadecimal digits in groups of 8, 4, 4, 4 and 12, joined by hyphens.
std::string randomUUIDString();

}  // namespace platform
