/*
 * Builds the text of an open URL from a path, picks the item an open falls back on, and words the
 * log line of the outcome, all without keeping state.
 */
#include "fernwatch/open_action.h"

#include <glib.h>

namespace fernwatch {

std::string percentEncodePath(std::string_view path) {
  std::string encoded;
  // g_uri_escape_string works on C strings, so a NUL byte (which no POSIX
  // path holds) is escaped here and the runs between NULs by GLib.
  size_t start = 0;
  // A path of "a", NUL, "b" passes twice and gives "a%00b". An empty path, or one ending in NUL,
  // ends with an empty run.
  while (start <= path.size()) {
    size_t nul = path.find('\0', start);
    size_t end = nul == std::string_view::npos ? path.size() : nul;
    std::string run(path.substr(start, end - start));
    // FALSE has bytes outside ASCII escaped as well. '&' and '%' are not in the kept set, so "/a
    // b&c" becomes "/a%20b%26c".
    g_autofree char* escaped = g_uri_escape_string(run.c_str(), kUnescapedInArgument, FALSE);
    encoded += escaped;
    if (nul == std::string_view::npos) break;
    encoded += "%00";
    start = nul + 1;
  }
  return encoded;
}

std::string openURLText(std::string_view scheme, std::string_view path) {
  std::string text(scheme);
  text += "://open?arg=";
  text += percentEncodePath(path);
  return text;
}

std::optional<common::AbsolutePath> firstSelectedItem(
    const std::optional<std::vector<common::AbsolutePath>>& selected) {
  if (!selected || selected->empty()) return std::nullopt;
  return selected->front();
}

std::optional<std::string> openCompletionLogLine(
    const std::optional<fernwatch::url_opening::RunningApplication>& application,
    const std::optional<fernwatch::url_opening::OpenError>& error) {
  // The error is tested first, so it wins if both arguments are set.
  if (error)
    return "FinderSyncExtension: ERROR - Failed to open URL: " + error->localizedDescription;
  if (application) {
    return "FinderSyncExtension: Successfully opened " +
           application->bundleIdentifier.value_or("app");
  }
  return std::nullopt;
}

}  // namespace fernwatch
