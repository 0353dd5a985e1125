#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/absolute_path.h"
#include "fernwatch/url_opening.h"

namespace fernwatch {

/// The characters besides ASCII letters, digits and "-._~" that the open
/// URL's argument carries unchanged.
inline constexpr char kUnescapedInArgument[] = "!$'()*,:@/?";

/// The path percent-encoded byte by byte: letters, digits, "-._~" and
/// kUnescapedInArgument stay, every other byte becomes "%XX" (upper-case hex).
/// Works on any bytes, whether they are UTF-8 or not.
std::string percentEncodePath(std::string_view path);

/// The open URL's text: scheme, "://open?arg=", the encoded path.
std::string openURLText(std::string_view scheme, std::string_view path);

/// The item an open is about when Finder has no target: the first selected
/// item, whatever its kind; none for no list or an empty one.
std::optional<common::AbsolutePath> firstSelectedItem(
    const std::optional<std::vector<common::AbsolutePath>>& selected);

/// The log line of an open's completion: the error's line when there is an
/// error, else the success line when there is an application, else none.
std::optional<std::string> openCompletionLogLine(
    const std::optional<fernwatch::url_opening::RunningApplication>& application,
    const std::optional<fernwatch::url_opening::OpenError>& error);

}  // namespace fernwatch
