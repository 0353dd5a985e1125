#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/property_list.h"
#include "tests/support/test_support.h"

namespace test_support {

/// Private XDG folders for the application registry: applications and
/// mimeapps.list of the user and of the system, with nothing of the caller's
/// desktop in them.
struct RegistryWorld {
  TempDir root;
  std::string home = root / "home";
  std::string dataHome = root / "xdg/data";
  std::string configHome = root / "xdg/config";
  std::string dataDirs = root / "xdg/system";
  std::string configDirs = root / "xdg/etc";

  /// Makes the folders (empty).
  RegistryWorld();
  /// The same below `base` instead of $TMPDIR (when `base` is
  /// rootOnlyFolder(), readable by everyone and registerForEveryUser() runs
  /// `bundle-register --system`).
  explicit RegistryWorld(const std::string& base);
  /// Whether registerForEveryUser() makes a real registration for every user.
  bool systemForReal = false;
  /// HOME, PATH and the XDG folders, then `extra`.
  std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const;
  /// Runs bundle-register with `arguments`.
  RunResult bundleRegister(const std::vector<std::string>& arguments) const;
  /// Runs bundle-register with `arguments` so that what it writes lies as a
  /// registration for every user of the machine does: registerForSystem()
  /// when `systemForReal`; otherwise the files a user's registration writes,
  /// with the system's data folder (`dataDirs`) as its data folder and the
  /// system's configuration folder (`configDirs`) as its configuration
  /// folder, from a home of its own.
  RunResult registerForEveryUser(const std::vector<std::string>& arguments) const;
  /// Runs `bundle-register --system` with `arguments`, with `dataDirs` and
  /// `configDirs` as the system's folders, from a home of its own.
  RunResult registerForSystem(const std::vector<std::string>& arguments) const;
  /// The command registerForEveryUser() runs, without the arguments.
  std::vector<std::string> everyUserCommand() const;
  /// The environment registerForEveryUser() runs bundle-register with.
  std::vector<std::string> everyUserEnvironment() const;
  /// Runs `gio open URL` in these folders.
  RunResult gioOpen(const std::string& url) const;
  /// The user's desktop file of `id` (without ".desktop").
  std::string desktopFile(const std::string& id) const {
    return dataHome + "/applications/" + id + ".desktop";
  }
  std::string mimeappsList() const { return configHome + "/mimeapps.list"; }
  /// Installs another application the system's way: `id`.desktop in the
  /// system's applications folder, handling `types`, run as a copy of the URL
  /// recorder; the folder's MIME cache refreshed, as a package's install does
  /// (GIO finds handlers through it). Gives the recorder's path.
  std::string installSystemApplication(const std::string& id,
                                       const std::vector<std::string>& types) const;
  /// Every folder and file below the XDG folders and the home folder, by
  /// relative path: a folder as "<folder>", a file as its mode and contents.
  std::map<std::string, std::string> snapshot() const;
};

/// A folder below which a bundle may be registered for every user (root's
/// alone from / down: the build tree), when the tests run as root; "" with
/// `why` otherwise.
std::string rootOnlyFolder(std::string& why);
/// rootOnlyFolder(), or $TMPDIR when there is none.
std::string everyUserWorldBase();

/// Two real users of the machine, made for the test (useradd) and removed
/// with it, each with a home of their own below `base`; `made` false (and
/// `why`) when they could not be made.
struct TwoUsers {
  struct User {
    std::string name;
    std::string home;
    unsigned uid = 0;
    unsigned gid = 0;
  };
  User users[2];
  bool made = false;
  std::string why;

  explicit TwoUsers(const std::string& base);
  ~TwoUsers();
  TwoUsers(const TwoUsers&) = delete;
  TwoUsers& operator=(const TwoUsers&) = delete;

  /// `argv` run as `user`, in a session bus of their own, with the system
  /// folders of `world` before the machine's.
  RunResult as(const User& user, const RegistryWorld& world, std::vector<std::string> argv) const;
};

/// A client (com.example.sample, scheme fwtest) whose executable appends the
/// URL it got to `records`/<the user it runs as>.
void writeIdentityClient(const std::string& bundle, const std::string& records);

/// Lays out a client bundle at `bundle` with `info` as its Info.plist and a
/// copy of the URL recorder as Contents/MacOS/`executableName`.
void writeRecordingBundle(const std::string& bundle, const common::PlistDict& info,
                          const std::string& executableName = "Client");

/// An Info.plist of a client: identifier, main executable, schemes of one
/// URL type, and the other entries in `more`.
common::PlistDict clientInfo(const std::string& identifier, const std::vector<std::string>& schemes,
                             const common::PlistDict& more = {},
                             const std::string& executableName = "Client");

/// The client of the file-manager tests at `bundle`: a recording client
/// (com.example.sample, scheme fwtest) whose extension, "Sample"
/// (com.example.sample.FinderSync), is the built Fernwatch.
void writeSampleClientWithExtension(const std::string& bundle);

/// The argument lists that the URL recorder at `recorder` received, one per run.
std::vector<std::vector<std::string>> recordedArguments(const std::string& recorder);

/// The path with every symbolic link resolved.
std::string canonical(const std::string& path);

/// The first bytes of a PNG of `size` x `size` (what registration reads of
/// one), followed by `rest`.
std::string pngOfSize(unsigned size, const std::string& rest = "pixels");

}  // namespace test_support
