#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Thunar's custom actions file (uca.xml): where its top-level <action>
// elements and its closing </actions> stand, with comments, CDATA sections,
// processing instructions and declarations skipped, so that a commented-out
// action or "</actions>" inside a comment is never taken for the real one.

namespace registration::thunar {

/// One <action> element: from its "<" to past its "</action>", and its unique id (unescaped).
struct ActionSpan {
  size_t begin = 0;
  size_t end = 0;
  std::string uniqueId;
};

struct Layout {
  std::vector<ActionSpan> actions;
  size_t actionsEnd = 0;  // where "</actions>" begins
};

/// The layout of `text`; none when it has no <actions> element closed by
/// </actions>, an action, comment or other markup that does not end, or a
/// tag with a '<' before its '>'.
std::optional<Layout> layoutOf(std::string_view text);

/// `text` with the action whose unique id is `id` replaced by `action`, or
/// `action` and a line end added before the closing </actions>. `action` is
/// written with the file's own line ends. Every other byte stays. None when
/// `text` has no layout.
std::optional<std::string> withAction(std::string_view text, std::string_view id,
                                      std::string_view action);

/// `text` without the actions whose unique id is `id`, nor the line end after
/// each; every other byte stays. None when `text` has no layout.
std::optional<std::string> withoutAction(std::string_view text, std::string_view id);

}  // namespace registration::thunar
