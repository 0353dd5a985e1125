#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reading the desktop's key files (desktop entries, D-Bus activation files,
// mimeapps.list) line by line, so that a change to one line leaves every other
// byte, line ends included, as it was.

namespace common::key_file {

/// One line: its text and its end ("\n", "\r\n", or "" for a last line without one).
struct Line {
  std::string_view text;
  std::string_view end;
};
/// The lines of `text`; joining each text and end gives `text` back.
std::vector<Line> linesOf(std::string_view text);

/// The line end a file uses for new lines: "\r\n" when its first line ends so, else "\n".
std::string_view lineEndOf(std::string_view text);

/// The group that a header line opens ("[Name]"), or none when it is no header.
std::optional<std::string_view> groupName(std::string_view line);

/// A "key=value" line, key and value without the blanks around them.
struct Entry {
  std::string_view key;
  std::string_view value;
};
/// The entry of a line, or none for a blank line, comment, header or other text.
std::optional<Entry> entryOf(std::string_view line);

/// The raw value of the first `key` in the first group named `group`; none when absent.
std::optional<std::string> rawValue(std::string_view text, std::string_view group,
                                    std::string_view key);

/// `text` as the value of a string key: backslash, newline, tab and carriage
/// return escaped, a leading space written as "\s".
std::string escaped(std::string_view text);
/// Reverses escaped; an unknown escape stays as it is.
std::string unescaped(std::string_view value);

/// The items of a list value separated by ';', without blanks around them; empty ones left out.
std::vector<std::string> listItems(std::string_view value);

}  // namespace common::key_file
