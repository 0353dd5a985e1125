#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

/// The options that every command-line tool of the project but the launcher
/// answers (the launcher's arguments all belong to the client's child).
enum class StandardOption { none, help, version };

/// `--help` (or `-h`) or `--version` when that is the first argument after element 0.
StandardOption standardOption(const std::vector<std::string>& arguments);

/// What `--version` prints: "<program> (Brackwell) <version>", newline included.
std::string versionText(std::string_view program);

/// What `--help` prints: the usage line (newline included), a blank line,
/// then the description (newline included).
std::string helpText(std::string_view usageLine, std::string_view description);

/// A usage error as one line, without its newline: "<program>: <problem>; <usageLine>".
/// `problem` names what was wrong, `usageLine` starts with "usage: ".
std::string usageErrorLine(std::string_view program, std::string_view problem,
                           std::string_view usageLine);

/// `word` in double quotes, a control character in it escaped, to name it in a message.
std::string quotedWord(std::string_view word);

/// Answers `--help` or `--version` given as the first argument of `argv`
/// (`argc` elements) on standard output, for `program`: its status, 0; none
/// when the arguments ask for something else.
std::optional<int> answerStandardOption(int argc, char** argv, std::string_view program,
                                        std::string_view usageLine, std::string_view description);

}  // namespace common
