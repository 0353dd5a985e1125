#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace launcher::system::standard_error {

/// The longest line written whole: what a pipe takes in one write.
inline constexpr size_t kLineByteLimit = 4096;

/// Writes `line`, composed in full and ending in a newline, to standard error
/// with one write call (cut to kLineByteLimit, newline kept). Before the main
/// queue runs it waits as a plain write does. Once it runs the caller never
/// waits: a line that cannot be written at once waits in a bounded queue,
/// written when the descriptor is ready; when the queue is full, further
/// lines are counted and the count is written as one line once it drains.
/// The descriptor's flags are never changed: it is shared with the parent.
void writeLine(std::string_view line);

/// `line` as writeLine writes it: cut to kLineByteLimit, its last byte then
/// a newline.
std::string lineAsWritten(std::string_view line);

/// The line that reports `count` lines that could not be kept.
std::string droppedLinesLine(uint64_t count);

}  // namespace launcher::system::standard_error
