// bundle-register [-u] BUNDLE...: makes each client bundle an installed
// desktop application (its desktop entry, and the default handler of its URL
// schemes where they have none), or with -u takes that back.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "common/log.h"
#include "common/tool_options.h"
#include "common/xdg_folders.h"
#include "registration/application_registration.h"

namespace {

// One line, whatever the paths in it hold.
void report(std::string line) {
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = '?';
  }
  common::writeErrorLine("bundle-register: " + line);
}

// The folder a process takes for `variable` (XDG_CONFIG_HOME or
// XDG_DATA_HOME) by its environment, `fallback` below its HOME when unset.
std::string processFolder(const std::string& pid, std::string_view variable,
                          std::string_view fallback) {
  std::ifstream file("/proc/" + pid + "/environ");
  std::string home, folder;
  for (std::string entry; std::getline(file, entry, '\0');) {
    if (entry.starts_with("HOME=")) home = entry.substr(5);
    if (entry.starts_with(std::string(variable) + "=") && entry[variable.size() + 1] == '/') {
      folder = entry.substr(variable.size() + 1);
    }
  }
  return folder.empty() && !home.empty() ? home + "/" + std::string(fallback) : folder;
}

// Thunar (also as a daemon) and PCManFM-Qt (also as the desktop) read their
// actions only when they start, and Caja its toolbar's items: for each that
// runs now (a process of that name in /proc) on this user's folders, one
// line says when it shows the change, and how.
void noteFileManagersThatReadActionsAtStart() {
  struct Reader {
    const char* command;  // the process's name, as /proc/<pid>/comm gives it
    bool readsConfig;     // its actions are in XDG_CONFIG_HOME, else XDG_DATA_HOME
    const char* note;
  };
  constexpr Reader kReaders[] = {
      {"thunar", true,
       "Thunar is running: it shows the change once it has restarted (thunar -q, then open "
       "Thunar again)"},
      {"pcmanfm-qt", false,
       "PCManFM-Qt is running: it shows the change once it has restarted (pcmanfm-qt --quit, "
       "then start it again, and its desktop if it draws one)"},
      // Caja's menus follow at once; its toolbar asks modules only as it starts.
      {"caja", false,
       "Caja is running: its menus show the change now, its toolbar button once it has "
       "restarted (caja -q, then open Caja again)"},
  };
  const std::string configHome = common::xdg::configHome(), dataHome = common::xdg::dataHome();
  bool running[std::size(kReaders)] = {};
  if (DIR* processes = opendir("/proc")) {
    while (dirent* entry = readdir(processes)) {
      if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
      std::string command;
      std::getline(std::ifstream(std::string("/proc/") + entry->d_name + "/comm"), command);
      for (size_t i = 0; i < std::size(kReaders); ++i) {
        if (command != kReaders[i].command || running[i]) continue;
        running[i] =
            kReaders[i].readsConfig
                ? processFolder(entry->d_name, "XDG_CONFIG_HOME", ".config") == configHome
                : processFolder(entry->d_name, "XDG_DATA_HOME", ".local/share") == dataHome;
      }
    }
    closedir(processes);
  }
  for (size_t i = 0; i < std::size(kReaders); ++i) {
    if (running[i]) std::cout << std::string("bundle-register: ") + kReaders[i].note + "\n";
  }
}

constexpr const char* kUsage = "usage: bundle-register [-u] BUNDLE...";
constexpr const char* kDescription =
    "Makes each client bundle an installed desktop application: its desktop entry,\n"
    "the default handler of its URL schemes where they have none, and for a client\n"
    "with a Finder extension the extension's activation file and file-manager actions.\n"
    "  -u  take the registration back (also for a bundle already deleted)\n";

}  // namespace

int main(int argc, char** argv) {
  if (auto status =
          common::answerStandardOption(argc, argv, "bundle-register", kUsage, kDescription)) {
    return *status;
  }
  bool unregister = argc > 1 && std::strcmp(argv[1], "-u") == 0;
  int first = unregister ? 2 : 1;
  if (first >= argc || (argv[first][0] == '-' && std::strcmp(argv[first], "-") != 0)) {
    report(kUsage);
    return 2;
  }
  int status = 0;
  bool actionsChanged = false;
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
      // A client with an extension has file-manager actions; -u takes them
      // back also for a bundle already deleted.
      bool changed = outcome.done == "removed" || outcome.done.starts_with("registered");
      if (changed && (unregister ||
                      access((std::string(argv[i]) + "/Contents/PlugIns/FinderSync.appex").c_str(),
                             F_OK) == 0)) {
        actionsChanged = true;
      }
    }
  }
  if (actionsChanged) noteFileManagersThatReadActionsAtStart();
  std::cout << std::flush;
  return status;
}
