#include "registration/desktop_entry.h"

#include <algorithm>

#include "common/names.h"

namespace platform::desktop {
namespace {

constexpr std::string_view kDefaultGroup = "Default Applications";
constexpr std::string_view kEntryGroup = "Desktop Entry";

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The group that a header line opens, or none when the line is no header.
std::optional<std::string_view> groupName(std::string_view line) {
  line = trimmed(line);
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return std::nullopt;
  return line.substr(1, line.size() - 2);
}

struct KeyLine {
  std::string_view key;
  std::string_view value;
};

std::optional<KeyLine> keyLine(std::string_view line) {
  std::string_view t = trimmed(line);
  if (t.empty() || t.front() == '#' || t.front() == '[') return std::nullopt;
  size_t equals = t.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return KeyLine{trimmed(t.substr(0, equals)), trimmed(t.substr(equals + 1))};
}

std::vector<std::string> listItems(std::string_view value) {
  std::vector<std::string> items;
  while (!value.empty()) {
    size_t end = value.find(';');
    std::string_view item = trimmed(value.substr(0, end));
    if (!item.empty()) items.emplace_back(item);
    if (end == std::string_view::npos) break;
    value.remove_prefix(end + 1);
  }
  return items;
}

std::string listLine(std::string_view key, const std::vector<std::string>& items) {
  std::string line(key);
  line += '=';
  for (const std::string& item : items) line += item + ";";
  return line;
}

}  // namespace

std::string stringValue(std::string_view text) {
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
      value += "\\s";
    } else {
      value += c;
    }
  }
  return value;
}

std::string unescapedStringValue(std::string_view value) {
  std::string text;
  for (size_t i = 0; i < value.size(); ++i) {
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

std::string execArgument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '%') {
      quoted += "%%";
      continue;
    }
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::vector<std::string> urlSchemes(const PlistDict& info) {
  std::vector<std::string> schemes;
  const PlistValue* types = plistLookup(info, "CFBundleURLTypes");
  if (!types || !types->asArray()) return schemes;
  for (const PlistValue& type : *types->asArray()) {
    if (!type.asDict()) continue;
    const PlistValue* list = plistLookup(*type.asDict(), "CFBundleURLSchemes");
    if (!list || !list->asArray()) continue;
    for (const PlistValue& item : *list->asArray()) {
      if (!item.asString() || !names::isURLScheme(*item.asString())) continue;
      std::string scheme = *item.asString();
      std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                     [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
      if (std::find(schemes.begin(), schemes.end(), scheme) == schemes.end()) {
        schemes.push_back(scheme);
      }
    }
  }
  return schemes;
}

std::vector<std::string> iconCandidates(const std::string& bundlePath, const PlistDict& info) {
  const PlistValue* value = plistLookup(info, "CFBundleIconFile");
  if (!value || !value->asString()) return {};
  const std::string& name = *value->asString();
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    return {};
  }
  std::string resources = bundlePath + "/Contents/Resources/";
  if (name.ends_with(".png") || name.ends_with(".svg")) return {resources + name};
  return {resources + name + ".png", resources + name + ".svg"};
}

std::string execCommand(const std::string& executable) {
  // GLib hides an entry whose program it cannot find, and looks for it
  // before "%%" becomes "%": such a path goes to a shell as data instead.
  if (executable.find('%') != std::string::npos) {
    return "sh -c " + execArgument("exec \"$0\" \"$@\"") + " " + execArgument(executable) + " %u";
  }
  return execArgument(executable) + " %u";
}

std::string entryText(const ClientEntry& entry) {
  std::string text = "[Desktop Entry]\nType=Application\nVersion=1.4\n";
  text += "Name=" + stringValue(entry.name) + "\n";
  text += "Exec=" + stringValue(execCommand(entry.executable)) + "\n";
  if (entry.icon) text += "Icon=" + stringValue(*entry.icon) + "\n";
  if (!entry.schemes.empty()) {
    text += "MimeType=";
    for (const std::string& scheme : entry.schemes) text += schemeHandlerType(scheme) + ";";
    text += "\n";
  }
  text += "Terminal=false\n";
  text += std::string(kBundleKey) + "=" + stringValue(entry.bundlePath) + "\n";
  return text;
}

std::optional<std::string> entryValue(std::string_view text, std::string_view key) {
  bool inEntry = false;
  for (const std::string& line : linesOf(text)) {
    if (auto group = groupName(line)) {
      inEntry = *group == kEntryGroup;
    } else if (auto k = keyLine(line); inEntry && k && k->key == key) {
      return unescapedStringValue(k->value);
    }
  }
  return std::nullopt;
}

std::vector<std::string> defaultApplications(std::string_view text, std::string_view mimeType) {
  bool inDefaults = false;
  for (const std::string& line : linesOf(text)) {
    if (auto group = groupName(line)) {
      inDefaults = *group == kDefaultGroup;
    } else if (auto k = keyLine(line); inDefaults && k && k->key == mimeType) {
      return listItems(k->value);
    }
  }
  return {};
}

std::string withDefault(std::string_view text, std::string_view mimeType,
                        std::string_view desktopFile) {
  std::vector<std::string> lines = linesOf(text);
  std::string line = listLine(mimeType, {std::string(desktopFile)});
  std::optional<size_t> groupEnd;  // one past the last non-blank line of the group
  bool inDefaults = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (auto group = groupName(lines[i])) {
      if (groupEnd) break;
      inDefaults = *group == kDefaultGroup;
      if (inDefaults) groupEnd = i + 1;
    } else if (inDefaults) {
      if (auto k = keyLine(lines[i]); k && k->key == mimeType) {
        lines[i] = line;
        return joined(lines);
      }
      if (!trimmed(lines[i]).empty()) groupEnd = i + 1;
    }
  }
  if (groupEnd) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*groupEnd), line);
  } else {
    lines.push_back("[" + std::string(kDefaultGroup) + "]");
    lines.push_back(line);
  }
  return joined(lines);
}

std::string withoutDefault(std::string_view text, std::string_view desktopFile,
                           const std::set<std::string>& keep) {
  std::vector<std::string> lines = linesOf(text);
  std::vector<std::string> kept;
  std::optional<size_t> header;  // index in `kept` of the open defaults group's header
  bool removedAny = false;
  bool keysLeft = false;
  auto closeGroup = [&] {
    if (header && removedAny && !keysLeft) {
      kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(*header));
    }
    header.reset();
  };
  for (std::string& line : lines) {
    if (auto group = groupName(line)) {
      closeGroup();
      if (*group == kDefaultGroup) {
        header = kept.size();
        removedAny = keysLeft = false;
      }
    } else if (auto k = keyLine(line); header && k) {
      if (!keep.contains(std::string(k->key))) {
        std::vector<std::string> items = listItems(k->value);
        auto end = std::remove(items.begin(), items.end(), desktopFile);
        if (end != items.end()) {
          items.erase(end, items.end());
          removedAny = true;
          if (items.empty()) continue;
          line = listLine(k->key, items);
        }
      }
      keysLeft = true;
    } else if (header && !trimmed(line).empty()) {
      keysLeft = true;  // a comment keeps the group
    }
    kept.push_back(std::move(line));
  }
  closeGroup();
  return joined(kept);
}

std::string schemeHandlerType(std::string_view scheme) {
  return "x-scheme-handler/" + std::string(scheme);
}

}  // namespace platform::desktop
