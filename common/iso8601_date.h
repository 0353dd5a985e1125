#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace common {

/// The Unix time of a UTC date written "YYYY-MM-DDTHH:MM:SSZ" (years 1 to
/// 9999, as property lists write dates); none for any other text.
std::optional<int64_t> unixSecondsFromISO8601(std::string_view text);

}  // namespace common
