#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "launcher/trusted_path.h"

namespace launcher::trusted_path {

namespace {

// The kernel's bound on the links of one path.
constexpr int kMaxLinks = 40;

// The components of `path`, last first, so that the next one is at the back.
void pushComponents(std::string_view path, std::vector<std::string>& pending) {
  std::vector<std::string> components;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) components.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  pending.insert(pending.end(), components.rbegin(), components.rend());
}

// The object at `path` itself, links followed, as one of the program's own.
bool trustedOwn(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && trustedStep({st.st_uid, st.st_mode, true}, geteuid());
}

bool trustedAt(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && trustedStep({st.st_uid, st.st_mode, false}, geteuid());
}

// Each component of `path` from "/", resolved one at a time.
bool trustedWay(const std::string& path) {
  if (!trustedAt("/")) return false;
  std::vector<std::string> pending;
  pushComponents(path, pending);
  std::string resolved;  // "" stands for "/"
  int links = 0;
  while (!pending.empty()) {
    std::string name = std::move(pending.back());
    pending.pop_back();
    if (name == ".") continue;
    if (name == "..") {
      // The folder above was met (and checked) on the way here.
      resolved.erase(resolved.empty() ? 0 : resolved.rfind('/'));
      continue;
    }
    std::string next = resolved + "/" + name;
    struct stat st;
    if (lstat(next.c_str(), &st) != 0 || !trustedStep({st.st_uid, st.st_mode, false}, geteuid())) {
      return false;
    }
    if (!S_ISLNK(st.st_mode)) {
      resolved = std::move(next);
      continue;
    }
    char target[PATH_MAX];
    ssize_t length = readlink(next.c_str(), target, sizeof target);
    if (length <= 0 || length == sizeof target || ++links > kMaxLinks) return false;
    std::string_view text(target, static_cast<size_t>(length));
    if (text.front() == '/') resolved.clear();
    pushComponents(text, pending);
  }
  return true;
}

}  // namespace

bool trusted(const std::string& bundle, const std::string& program) {
  if (program != bundle && !program.starts_with(bundle + "/")) return false;
  if (!trustedWay(program)) return false;
  // The bundle's own folders, wherever links lead: no sticky folder either.
  std::string own = bundle;
  if (!trustedOwn(own)) return false;
  std::vector<std::string> pending;
  pushComponents(std::string_view(program).substr(bundle.size()), pending);
  while (!pending.empty()) {
    own += "/" + pending.back();
    pending.pop_back();
    if (!trustedOwn(own)) return false;
  }
  return true;
}

}  // namespace launcher::trusted_path
