#pragma once

#include <string>
#include <vector>

// Where the registration reads and writes: the XDG folders, and every file
// and folder of the registry and of the file managers derived from them. A
// registration for every user of the machine has places of its own: the
// system's data and configuration folders stand where the user's are, and
// the kinds of file write there unchanged.

namespace registration {

struct Places {
  std::string dataHome;                   // ${XDG_DATA_HOME:-~/.local/share}
  std::string configHome;                 // ${XDG_CONFIG_HOME:-~/.config}
  std::vector<std::string> dataDirs{};    // ${XDG_DATA_DIRS:-/usr/local/share:/usr/share}
  std::vector<std::string> configDirs{};  // ${XDG_CONFIG_DIRS:-/etc/xdg}
  std::vector<std::string> desktops{};    // ${XDG_CURRENT_DESKTOP}, lower-cased
  std::string cacheHome{};                // ${XDG_CACHE_HOME:-~/.cache}
  /// Whether these are the places of a registration for every user: then
  /// `dataHome` and `configHome` are the system's folders (/usr/local/share
  /// and /etc/xdg), and nothing goes into a file that a user's own hides.
  bool system = false;
  /// For a package's build: the folder standing for / where the files of an
  /// installation into /usr/share are written (no scheme default, no cache);
  /// empty for a registration on this machine.
  std::string stage{};

  /// The folders as the environment names them now.
  static Places fromEnvironment();
  /// The places of a registration for every user: `dataFolder` and
  /// `configFolder` stand for the user's, and the environment's other system
  /// folders are read after them.
  static Places forSystem(const std::string& dataFolder = kSystemDataFolder,
                          const std::string& configFolder = kSystemConfigFolder);
  static constexpr const char* kSystemDataFolder = "/usr/local/share";
  static constexpr const char* kSystemConfigFolder = "/etc/xdg";
  /// The places of a package's files staged below `root` (/usr/share there).
  static Places forStage(const std::string& root);

  /// The user's desktop entries: <data>/applications.
  std::string applications() const { return dataHome + "/applications"; }
  /// The user's hicolor icon theme: <data>/icons/hicolor.
  std::string icons() const { return dataHome + "/icons/hicolor"; }
  /// The D-Bus activation files: <data>/dbus-1/services.
  std::string activationFolder() const { return dataHome + "/dbus-1/services"; }
  /// Dolphin's service menus: <data>/kio/servicemenus.
  std::string dolphinMenus() const { return dataHome + "/kio/servicemenus"; }
  /// PCManFM-Qt's file-manager actions: <data>/file-manager/actions.
  std::string fileManagerActions() const { return dataHome + "/file-manager/actions"; }
  /// Thunar's custom actions: <config>/Thunar/uca.xml.
  std::string thunarActions() const { return configHome + "/Thunar/uca.xml"; }
  /// The user's default handlers (the system's, for every user): <config>/mimeapps.list.
  std::string userMimeappsList() const { return configHome + "/mimeapps.list"; }
  /// Every mimeapps.list in the order the XDG rules read them; the user's first.
  std::vector<std::string> mimeappsLists() const;
  /// Where the system's Thunar actions may lie, in order: Thunar/uca.xml in
  /// each configuration folder of the system.
  std::vector<std::string> systemActionCandidates() const;
  /// The applications folders, the user's first.
  std::vector<std::string> applicationFolders() const;
  /// The folder whose lock every registration holds: the configuration folder.
  const std::string& lockFolder() const { return stage.empty() ? configHome : stage; }
};

}  // namespace registration
