#include "registration/thunar_actions.h"

#include "common/key_file.h"

namespace registration::thunar {
namespace {

constexpr size_t npos = std::string_view::npos;

// Past the markup at `at` that is no element (a comment, CDATA, a
// processing instruction or a declaration); `at` when there is none there,
// npos when it does not end.
size_t pastNonElement(std::string_view text, size_t at) {
  struct Kind {
    std::string_view open, close;
  };
  static constexpr Kind kinds[] = {
      {"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}, {"<!", ">"}};
  for (const Kind& kind : kinds) {
    if (text.substr(at, kind.open.size()) != kind.open) continue;
    size_t end = text.find(kind.close, at + kind.open.size());
    return end == npos ? npos : end + kind.close.size();
  }
  return at;
}

// Whether the tag at `at` is `<name` or `</name` (with `slash`) followed by '>', '/' or a blank.
bool isTag(std::string_view text, size_t at, std::string_view name, bool slash) {
  std::string prefix = slash ? "</" : "<";
  prefix += name;
  if (text.substr(at, prefix.size()) != prefix) return false;
  size_t next = at + prefix.size();
  if (next >= text.size()) return false;
  char c = text[next];
  return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The next '<' at or after `at` that starts an element tag, skipping the
// other markup; npos when there is none or the markup there is broken. A tag
// must end in '>' before any other '<': a stray '<' is no XML, and a line
// end written after it could turn what follows into a tag.
size_t nextTag(std::string_view text, size_t at) {
  while ((at = text.find('<', at)) != npos) {
    size_t past = pastNonElement(text, at);
    if (past == npos) return npos;
    if (past == at) return text.find('>', at) < text.find('<', at + 1) ? at : npos;
    at = past;
  }
  return npos;
}

std::string unescapedXml(std::string_view text) {
  static constexpr std::pair<std::string_view, char> entities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& [entity, c] : entities) {
      if (text.substr(i, entity.size()) == entity) {
        out += c;
        i += entity.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

// The action starting at `begin`: its end and unique id; none when it does not end.
std::optional<ActionSpan> actionAt(std::string_view text, size_t begin) {
  ActionSpan span{begin, 0, ""};
  size_t at = begin + 1;
  bool haveId = false;
  while ((at = nextTag(text, at)) != npos) {
    if (isTag(text, at, "action", true)) {
      size_t close = text.find('>', at);
      if (close == npos) return std::nullopt;
      span.end = close + 1;
      return span;
    }
    if (!haveId && isTag(text, at, "unique-id", false)) {
      size_t open = text.find('>', at);
      if (open == npos) return std::nullopt;
      size_t close = text.find("</unique-id>", open);
      if (close == npos) return std::nullopt;
      span.uniqueId = unescapedXml(text.substr(open + 1, close - open - 1));
      haveId = true;
      at = close;
      continue;
    }
    ++at;
  }
  return std::nullopt;
}

std::string withLineEnds(std::string_view action, std::string_view end) {
  std::string out;
  for (char c : action) {
    if (c == '\n') {
      out += end;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::optional<Layout> layoutOf(std::string_view text) {
  size_t at = nextTag(text, 0);
  // Up to the opening <actions>: the root, after any other markup.
  while (at != npos && !isTag(text, at, "actions", false)) at = nextTag(text, at + 1);
  if (at == npos) return std::nullopt;
  size_t open = text.find('>', at);
  if (open == npos || text[open - 1] == '/') return std::nullopt;
  Layout layout;
  at = open + 1;
  while ((at = nextTag(text, at)) != npos) {
    if (isTag(text, at, "actions", true)) {
      layout.actionsEnd = at;
      return layout;
    }
    if (isTag(text, at, "action", false)) {
      auto action = actionAt(text, at);
      if (!action) return std::nullopt;
      at = action->end;
      layout.actions.push_back(std::move(*action));
      continue;
    }
    ++at;
  }
  return std::nullopt;
}

std::optional<std::string> withAction(std::string_view text, std::string_view id,
                                      std::string_view action) {
  auto layout = layoutOf(text);
  if (!layout) return std::nullopt;
  std::string_view end = common::key_file::lineEndOf(text);
  std::string written = withLineEnds(action, end);
  std::string result(text);
  for (const ActionSpan& span : layout->actions) {
    if (span.uniqueId != id) continue;
    result.replace(span.begin, span.end - span.begin, written);
    return result;
  }
  std::string insertion = written + std::string(end);
  size_t at = layout->actionsEnd;
  if (at > 0 && text[at - 1] != '\n') insertion = std::string(end) + insertion;
  result.insert(at, insertion);
  return result;
}

std::optional<std::string> withoutAction(std::string_view text, std::string_view id) {
  auto layout = layoutOf(text);
  if (!layout) return std::nullopt;
  std::string result(text);
  // From the last to the first, so that the earlier spans stay where they are.
  for (auto it = layout->actions.rbegin(); it != layout->actions.rend(); ++it) {
    if (it->uniqueId != id) continue;
    size_t end = it->end;
    if (text.substr(end, 2) == "\r\n") {
      end += 2;
    } else if (end < text.size() && text[end] == '\n') {
      ++end;
    }
    result.erase(it->begin, end - it->begin);
  }
  return result;
}

}  // namespace registration::thunar
