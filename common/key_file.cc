/*
 * Splits key file text into lines, classifies each line as header, entry or neither, and converts
 * values between raw and plain form. The parsing functions return views into the caller's text,
 * which must outlive them; rawValue, the escape functions and listItems return copies. rawValue
 * gives the value still escaped, so unescaped or listItems is a separate step for the caller.
 */
#include "common/key_file.h"

namespace common::key_file {
namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

std::vector<Line> linesOf(std::string_view text) {
  std::vector<Line> lines;
  while (!text.empty()) {
    size_t newline = text.find('\n');
    if (newline == std::string_view::npos) {
      // The end is an empty view. Text that finishes with a newline gives no extra empty line, and
      // empty text gives no lines.
      lines.push_back({text, text.substr(text.size())});
      break;
    }
    // A carriage return just before the newline belongs to the line's end: "a\r\n" splits into "a"
    // and "\r\n".
    size_t end = newline > 0 && text[newline - 1] == '\r' ? newline - 1 : newline;
    lines.push_back({text.substr(0, end), text.substr(end, newline + 1 - end)});
    text.remove_prefix(newline + 1);
  }
  return lines;
}

std::string_view lineEndOf(std::string_view text) {
  size_t newline = text.find('\n');
  return newline != std::string_view::npos && newline > 0 && text[newline - 1] == '\r' ? "\r\n"
                                                                                       : "\n";
}

std::optional<std::string_view> groupName(std::string_view line) {
  line = trimmed(line);
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return std::nullopt;
  return line.substr(1, line.size() - 2);
}

std::optional<Entry> entryOf(std::string_view line) {
  std::string_view t = trimmed(line);
  if (t.empty() || t.front() == '#' || t.front() == '[') return std::nullopt;
  size_t equals = t.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  // Only the first '=' separates, so "a=b=c" has the key "a" and the value "b=c".
  return Entry{trimmed(t.substr(0, equals)), trimmed(t.substr(equals + 1))};
}

std::optional<std::string> rawValue(std::string_view text, std::string_view group,
                                    std::string_view key) {
  bool inGroup = false;
  bool seenGroup = false;
  for (const Line& line : linesOf(text)) {
    if (auto name = groupName(line.text)) {
      // Any header closes the group being read, and a closed group never opens again. With [A],
      // [B], [A], keys under the second [A] are ignored.
      if (inGroup) seenGroup = true;
      inGroup = !seenGroup && *name == group;
    } else if (auto entry = entryOf(line.text); inGroup && entry && entry->key == key) {
      return std::string(entry->value);
    }
  }
  return std::nullopt;
}

std::string escaped(std::string_view text) {
  std::string value;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      value += "\\\\";
    } else if (c == '\n') {
      value += "\\n";
    } else if (c == '\t') {
      value += "\\t";
    } else if (c == '\r') {
      value += "\\r";
    } else if (c == ' ' && i == 0) {
      // Only a space at the very start needs this, since entryOf trims the blanks after '=' and
      // would lose it.
      value += "\\s";
    } else {
      value += c;
    }
  }
  return value;
}

std::string unescaped(std::string_view value) {
  std::string text;
  for (size_t i = 0; i < value.size(); ++i) {
    // A lone backslash at the end is kept. Otherwise the backslash and the next character are
    // consumed together, so an escaped backslash followed by "n" gives a backslash and an "n", not
    // a newline.
    if (value[i] != '\\' || i + 1 == value.size()) {
      text += value[i];
      continue;
    }
    switch (char c = value[++i]) {
      case 's':
        text += ' ';
        break;
      case 'n':
        text += '\n';
        break;
      case 't':
        text += '\t';
        break;
      case 'r':
        text += '\r';
        break;
      case '\\':
        text += '\\';
        break;
      default:
        text += '\\';
        text += c;
    }
  }
  return text;
}

std::vector<std::string> listItems(std::string_view value) {
  std::vector<std::string> items;
  while (!value.empty()) {
    size_t end = value.find(';');
    // With no ';' left, `end` is npos and substr takes the rest. "a; b;;" gives "a" and "b".
    std::string_view item = trimmed(value.substr(0, end));
    if (!item.empty()) items.emplace_back(item);
    if (end == std::string_view::npos) break;
    value.remove_prefix(end + 1);
  }
  return items;
}

}  // namespace common::key_file
