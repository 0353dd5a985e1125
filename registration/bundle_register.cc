// bundle-register [-u] BUNDLE...: makes each client bundle an installed
// desktop application (its desktop entry, and the default handler of its URL
// schemes where they have none), or with -u takes that back.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>

#include "common/log.h"
#include "common/tool_options.h"
#include "registration/application_registration.h"
#include "registration/copies.h"

namespace {

// One line, whatever the paths in it hold.
void report(std::string line) {
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = '?';
  }
  common::writeErrorLine("bundle-register: " + line);
}

constexpr const char* kUsage = "usage: bundle-register [-u] BUNDLE...";
constexpr const char* kDescription =
    "Makes each client bundle an installed desktop application: its desktop entry,\n"
    "the default handler of its URL schemes where they have none, and for a client\n"
    "with a Finder extension the extension's activation file and file-manager actions.\n"
    "  -u  take the registration back (also for a bundle already deleted)\n"
    "  --update  replace each copy of the launcher or of Fernwatch in the bundle that\n"
    "            is older than the installed program (links and newer copies stay)\n";

// --update BUNDLE...: the copies of the installed programs brought up to
// date, one line per executable on standard output, problems on standard error.
int updateCopies(int count, char** bundles) {
  const registration::copies::InstalledPrograms installed{BRACKWELL_INSTALLED_LAUNCHER,
                                                          BRACKWELL_INSTALLED_EXTENSION};
  int status = 0;
  for (int i = 0; i < count; ++i) {
    auto outcome = registration::copies::updateCopies(bundles[i], installed);
    for (const std::string& line : outcome.done) std::cout << line + "\n" << std::flush;
    for (const std::string& problem : outcome.problems) report(problem);
    if (!outcome.problems.empty()) status = 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto status =
          common::answerStandardOption(argc, argv, "bundle-register", kUsage, kDescription)) {
    return *status;
  }
  if (argc > 2 && std::strcmp(argv[1], "--update") == 0 &&
      (argv[2][0] != '-' || std::strcmp(argv[2], "-") == 0)) {
    return updateCopies(argc - 2, argv + 2);
  }
  bool unregister = argc > 1 && std::strcmp(argv[1], "-u") == 0;
  int first = unregister ? 2 : 1;
  if (first >= argc || (argv[first][0] == '-' && std::strcmp(argv[first], "-") != 0)) {
    report(kUsage);
    return 2;
  }
  int status = 0;
  for (int i = first; i < argc; ++i) {
    auto outcome = unregister ? registration::unregisterBundle(argv[i])
                              : registration::registerBundle(argv[i]);
    for (const std::string& warning : outcome.warnings) report("warning: " + warning);
    if (!outcome.problems.ok()) {
      report(outcome.problems.oneLine());
      status = 1;
    } else {
      // What was done, on standard output: one line per bundle.
      std::cout << common::escapedForLog(argv[i]) + ": " + outcome.done + "\n" << std::flush;
    }
  }
  return status;
}
