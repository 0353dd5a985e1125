// bundle-register [-u] BUNDLE...: makes each client bundle an installed
// desktop application (its desktop entry, and the default handler of its URL
// schemes where they have none), or with -u takes that back.
#include <unistd.h>

#include <cstring>
#include <string>

#include "registration/application_registration.h"
#include "common/log.h"

namespace {

// One line, whatever the paths in it hold.
void report(std::string line) {
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = '?';
  }
  platform::writeErrorLine("bundle-register: " + line);
}

}  // namespace

int main(int argc, char** argv) {
  bool unregister = argc > 1 && std::strcmp(argv[1], "-u") == 0;
  int first = unregister ? 2 : 1;
  if (first >= argc || (argv[first][0] == '-' && std::strcmp(argv[first], "-") != 0)) {
    report("usage: bundle-register [-u] BUNDLE...");
    return 2;
  }
  int status = 0;
  for (int i = first; i < argc; ++i) {
    auto outcome = unregister ? platform::registration::unregisterBundle(argv[i])
                              : platform::registration::registerBundle(argv[i]);
    for (const std::string& warning : outcome.warnings) report("warning: " + warning);
    if (outcome.failure) {
      report(*outcome.failure);
      status = 1;
    }
  }
  return status;
}
