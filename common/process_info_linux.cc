#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/process_info.h"
#include "common/scoped_fd.h"

namespace platform::process_info {

std::vector<std::string> arguments() {
  // /proc/self/cmdline holds each argument followed by a NUL. Read with
  // plain calls: the launcher has no other use for streams.
  std::string raw;
  ScopedFD file(open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC));
  char buffer[4096];
  for (ssize_t n; file.isValid();) {
    n = read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    raw.append(buffer, static_cast<size_t>(n));
  }
  file.reset();
  std::vector<std::string> args;
  size_t start = 0;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\0') {
      args.emplace_back(raw, start, i - start);
      start = i + 1;
    }
  }
  if (start < raw.size()) args.emplace_back(raw, start);
  return args;
}

std::string executablePath() {
  std::string buffer(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0) return {};
  buffer.resize(static_cast<size_t>(n));
  return buffer;
}

bool isMainThread() { return gettid() == getpid(); }

}  // namespace platform::process_info
