/*
 * Answers where the program was started from and which thread is running. recordElement0 resolves
 * and stores the path, and startPath falls back to the executable's own path when nothing is
 * stored, so recording has to come first.
 */
#include <unistd.h>

#include <optional>

#include "common/absolute_path.h"
#include "common/bundle_layout.h"
#include "common/process_info.h"

namespace common::process_info {
namespace {

// Written once, first thing in main, before any other thread exists.
std::optional<std::string>& recordedStartPath() {
  static std::optional<std::string> path;
  return path;
}

}  // namespace

std::string executablePath() {
  std::string buffer(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0) return {};
  // readlink writes no terminating NUL; its count alone gives the length.
  buffer.resize(static_cast<size_t>(n));
  return buffer;
}

void recordElement0(const char* element0, BareName bareName) {
  bool aPath =
      element0 && (bareName == BareName::relativePath ? element0[0] != '\0'
                                                      : bundle_layout::namesAPath(element0));
  if (!aPath) {
    recordedStartPath().reset();
    return;
  }
  // Made absolute now, because a later change of working directory would alter what a relative
  // path means.
  recordedStartPath() = AbsolutePath::fromPath(element0).removingDotSegments().path();
}

std::string startPath() {
  if (recordedStartPath()) return *recordedStartPath();
  return executablePath();
}

bool isMainThread() { return gettid() == getpid(); }

}  // namespace common::process_info
