/*
 * Builds and edits absolute paths as text, asking the system only for the working directory.
 * Joined text passes through normalized(), which tidies separators but leaves "." and ".." in
 * place until removingDotSegments() is called. The other edits rely on that form: a leading
 * separator and no trailing one.
 */
#include "common/absolute_path.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace common {
namespace {

std::string currentDirectory() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    // Only ERANGE means the buffer was too small. Any other failure, such as a deleted working
    // directory, falls back to the root.
    if (errno != ERANGE) return "/";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

// Collapses runs of separators and drops a trailing one; keeps "/" for the root.
std::string normalized(std::string_view absolute) {
  std::string out;
  out.reserve(absolute.size());
  for (char c : absolute) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  if (out.empty()) out.push_back('/');
  return out;
}

}  // namespace

AbsolutePath AbsolutePath::fromPath(std::string_view path) {
  if (!path.empty() && path.front() == '/') return AbsolutePath(normalized(path));
  std::string absolute;
  // In the root this gives "//a" for "a", which normalized() turns into "/a".
  absolute.append(currentDirectory()).append("/").append(path);
  return AbsolutePath(normalized(absolute));
}

AbsolutePath AbsolutePath::appending(std::string_view relative) const {
  std::string joined;
  joined.append(path_).append("/").append(relative);
  return AbsolutePath(normalized(joined));
}

AbsolutePath AbsolutePath::removingLastComponent() const {
  auto slash = path_.rfind('/');
  // For "/a" the cut would leave an empty text, so the root is returned instead.
  if (slash == 0 || slash == std::string::npos) return AbsolutePath("/");
  return AbsolutePath(path_.substr(0, slash));
}

AbsolutePath AbsolutePath::removingDotSegments() const {
  std::vector<std::string_view> kept;
  std::string_view rest(path_);
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      // "/a/../../b" keeps "a", drops it, finds nothing more to drop and ends as "/b".
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(segment);
  }
  std::string out;
  for (std::string_view segment : kept) out.append("/").append(segment);
  return AbsolutePath(out.empty() ? "/" : out);
}

}  // namespace common
