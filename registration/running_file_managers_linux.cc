#include <dirent.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "common/owned.h"
#include "common/xdg_folders.h"
#include "registration/running_file_managers.h"

namespace registration {
namespace {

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

}  // namespace

// Thunar (also as a daemon) and PCManFM-Qt (also as the desktop) read their
// actions only when they start, and Caja its toolbar's items: for each that
// runs now (a process of that name in /proc) on this user's folders, one
// line (without a newline) says when it shows the change, and how.
std::vector<std::string> fileManagerRestartNotes() {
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
  if (common::Owned<DIR, closedir> processes{opendir("/proc")}) {
    while (dirent* entry = readdir(processes.get())) {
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
  }
  std::vector<std::string> notes;
  for (size_t i = 0; i < std::size(kReaders); ++i) {
    if (running[i]) notes.push_back(kReaders[i].note);
  }
  return notes;
}

}  // namespace registration
