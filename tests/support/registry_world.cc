#include "tests/support/registry_world.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/extension_world.h"

namespace test_support {

namespace fs = std::filesystem;
using common::PlistArray;
using common::PlistDict;
using common::PlistValue;

RegistryWorld::RegistryWorld() {
  for (const std::string& folder : {home, dataHome, configHome, dataDirs, configDirs}) {
    makeDirectories(folder);
  }
}

RegistryWorld::RegistryWorld(const std::string& base) : root(base) {
  for (const std::string& folder : {home, dataHome, configHome, dataDirs, configDirs}) {
    makeDirectories(folder);
  }
  std::string why;
  if (!rootOnlyFolder(why).empty() && base == rootOnlyFolder(why)) {
    chmod(root.path().c_str(), 0755);
    systemForReal = true;
  }
}

std::string rootOnlyFolder(std::string& why) {
  if (geteuid() != 0) {
    why = "a registration for every user is root's";
    return "";
  }
  std::string base = fs::weakly_canonical(binDir() + "/..").string();
  for (fs::path step = base;; step = step.parent_path()) {
    struct stat st;
    if (stat(step.c_str(), &st) != 0 || st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH))) {
      why = step.string() +
            " is not root's alone: no bundle below it may be registered for "
            "every user";
      return "";
    }
    if (step == step.parent_path()) break;
  }
  return base;
}

TwoUsers::TwoUsers(const std::string& base) {
  for (int i = 0; i < 2; ++i) {
    User& user = users[i];
    std::string name = "bwtest" + std::to_string(getpid()) + (i ? "b" : "a");
    RunResult added = run("/usr/sbin/useradd",
                          {"useradd", "--no-create-home", "--home-dir", base + "/" + name,
                           "--shell", "/bin/sh", "--user-group", name},
                          {"PATH=/usr/sbin:/usr/bin:/bin"});
    if (added.exitStatus != 0) {
      why = "useradd " + name + ": " + added.err;
      return;
    }
    user.name = name;
    user.home = base + "/" + name;
    user.uid = static_cast<unsigned>(std::stoul(run("/usr/bin/id", {"id", "-u", name}, {}).out));
    user.gid = static_cast<unsigned>(std::stoul(run("/usr/bin/id", {"id", "-g", name}, {}).out));
    makeDirectories(user.home);
    (void)chown(user.home.c_str(), user.uid, user.gid);
  }
  made = true;
}

TwoUsers::~TwoUsers() {
  for (const User& user : users) {
    if (!user.name.empty()) {
      (void)run("/usr/sbin/userdel", {"userdel", user.name}, {"PATH=/usr/sbin:/usr/bin:/bin"});
    }
  }
}

RunResult TwoUsers::as(const User& user, const RegistryWorld& world,
                       std::vector<std::string> argv) const {
  std::vector<std::string> command{"/usr/bin/setpriv",
                                   "--reuid=" + std::to_string(user.uid),
                                   "--regid=" + std::to_string(user.gid),
                                   "--clear-groups",
                                   "/usr/bin/env",
                                   "-i",
                                   "HOME=" + user.home,
                                   "PATH=/usr/bin:/bin",
                                   "XDG_DATA_DIRS=" + world.dataDirs + ":/usr/share",
                                   "XDG_CONFIG_DIRS=" + world.configDirs,
                                   "/usr/bin/dbus-run-session",
                                   "--"};
  command.insert(command.end(), argv.begin(), argv.end());
  return run(command[0], command, {});
}

void writeIdentityClient(const std::string& bundle, const std::string& records) {
  writeInfoPlist(bundle, clientInfo("com.example.sample", {"fwtest"}));
  writeFile(bundle + "/Contents/MacOS/Client",
            "#!/bin/sh\nprintf '%s\\n' \"$1\" >>\"" + records + "/$(id -un)\"\n", 0755);
}

std::string everyUserWorldBase() {
  std::string why;
  std::string base = rootOnlyFolder(why);
  if (!base.empty()) return base;
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

// This is the child's whole environment rather than an addition to the caller's; only PATH is
// taken over, with a plain default if it is unset.
std::vector<std::string> RegistryWorld::environment(const std::vector<std::string>& extra) const {
  const char* path = std::getenv("PATH");
  std::vector<std::string> env{"HOME=" + home,
                               std::string("PATH=") + (path ? path : "/usr/bin:/bin"),
                               "XDG_DATA_HOME=" + dataHome,
                               "XDG_CONFIG_HOME=" + configHome,
                               "XDG_DATA_DIRS=" + dataDirs,
                               "XDG_CONFIG_DIRS=" + configDirs};
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

RunResult RegistryWorld::bundleRegister(const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv{"bundle-register"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run(binDir() + "/bundle-register", argv, environment());
}

std::vector<std::string> RegistryWorld::everyUserEnvironment() const {
  std::string administrator = root / "administrator";
  std::string nowhere = root / "administrator/none";
  makeDirectories(nowhere);
  const char* path = std::getenv("PATH");
  return {"HOME=" + administrator,     std::string("PATH=") + (path ? path : "/usr/bin:/bin"),
          "XDG_DATA_HOME=" + dataDirs, "XDG_CONFIG_HOME=" + configDirs,
          "XDG_DATA_DIRS=" + nowhere,  "XDG_CONFIG_DIRS=" + nowhere};
}

std::vector<std::string> RegistryWorld::everyUserCommand() const {
  if (!systemForReal) return {binDir() + "/bundle-register"};
  return {binDir() + "/bundle-register",
          "--system",
          "--data-dir",
          dataDirs,
          "--config-dir",
          configDirs};
}

RunResult RegistryWorld::registerForEveryUser(const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv = everyUserCommand();
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run(argv[0], argv, everyUserEnvironment());
}

RunResult RegistryWorld::registerForSystem(const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv{binDir() + "/bundle-register",
                                "--system",
                                "--data-dir",
                                dataDirs,
                                "--config-dir",
                                configDirs};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run(argv[0], argv, everyUserEnvironment());
}

RunResult RegistryWorld::gioOpen(const std::string& url) const {
  return run("/usr/bin/gio", {"gio", "open", url}, environment());
}

std::string RegistryWorld::installSystemApplication(const std::string& id,
                                                    const std::vector<std::string>& types) const {
  std::string recorder = root / ("system-" + id);
  copyExecutable(fixturePath("url_recorder"), recorder);
  std::string mimeTypes;
  // Each type ends with a semicolon, the last one too: two types a and b give "a;b;".
  for (const std::string& type : types) mimeTypes += type + ";";
  writeFile(dataDirs + "/applications/" + id + ".desktop",
            "[Desktop Entry]\nType=Application\nName=" + id + "\nExec=" + recorder +
                " %u\nMimeType=" + mimeTypes + "\n");
  run("/usr/bin/update-desktop-database", {"update-desktop-database", dataDirs + "/applications"},
      environment());
  return recorder;
}

std::map<std::string, std::string> RegistryWorld::snapshot() const {
  std::map<std::string, std::string> entries;
  for (fs::recursive_directory_iterator it(root.path()), end; it != end; ++it) {
    std::string relative = it->path().lexically_relative(root.path()).string();
    // Only the xdg and home trees count. Recorders and their record files lie elsewhere under the
    // root, so running a handler does not change the snapshot; other folders are not even entered.
    if (!relative.starts_with("xdg") && !relative.starts_with("home")) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_directory()) {
      entries[relative] = "<folder>";
    } else {
      struct stat st;
      stat(it->path().c_str(), &st);
      // The mode is printed in decimal, so a file of mode 0644 starts with "420" and a newline
      // before its contents. A change of permissions alone thus shows up as a difference.
      entries[relative] = std::to_string(st.st_mode & 07777) + "\n" + readFile(it->path().string());
    }
  }
  return entries;
}

void writeRecordingBundle(const std::string& bundle, const PlistDict& info,
                          const std::string& executableName) {
  writeInfoPlist(bundle, info);
  copyExecutable(fixturePath("url_recorder"), bundle + "/Contents/MacOS/" + executableName);
}

// With no schemes the URL type is still present, holding an empty list. Entries of `more` are
// appended, not merged: a key already set here would appear twice.
PlistDict clientInfo(const std::string& identifier, const std::vector<std::string>& schemes,
                     const PlistDict& more, const std::string& executableName) {
  PlistDict info{{"CFBundleIdentifier", PlistValue{identifier}},
                 {"CFBundleExecutable", PlistValue{executableName}}};
  PlistArray list;
  for (const auto& s : schemes) list.push_back(PlistValue{s});
  info.emplace_back("CFBundleURLTypes",
                    PlistValue{PlistArray{PlistValue{
                        PlistDict{{"CFBundleURLSchemes", PlistValue{std::move(list)}}}}}});
  info.insert(info.end(), more.begin(), more.end());
  return info;
}

// A run is stored as a decimal count and a newline, then that many arguments, each ended by a NUL.
// This lets arguments hold newlines and be empty.
std::vector<std::vector<std::string>> recordedArguments(const std::string& recorder) {
  std::string data = readFile(recorder + ".record");
  std::vector<std::vector<std::string>> runs;
  size_t pos = 0;
  while (pos < data.size()) {
    size_t nl = data.find('\n', pos);
    // A count without its newline is an unfinished run and ends the reading.
    if (nl == std::string::npos) break;
    size_t count = std::strtoul(data.c_str() + pos, nullptr, 10);
    pos = nl + 1;
    std::vector<std::string> args;
    for (size_t i = 0; i < count && pos < data.size(); ++i) {
      size_t nul = data.find('\0', pos);
      // An argument cut off before its NUL takes the rest of the data, which also ends both loops,
      // as `pos` then lies past the end.
      if (nul == std::string::npos) nul = data.size();
      args.push_back(data.substr(pos, nul - pos));
      pos = nul + 1;
    }
    runs.push_back(std::move(args));
  }
  return runs;
}

// The path must exist, or the call throws.
std::string canonical(const std::string& path) { return fs::canonical(path).string(); }

std::string pngOfSize(unsigned size, const std::string& rest) {
  // The explicit length is needed because the literal contains NULs, at which the string would
  // otherwise stop. The 24 bytes are the signature (8), chunk length (4), chunk type (4), width
  // (4) and height (4).
  std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\0\0\0\0\0", 24);
  // Width and height are big-endian and only their lowest bytes are set, at 19 and 23, so `size`
  // must stay within 255.
  bytes[19] = static_cast<char>(size);
  bytes[23] = static_cast<char>(size);
  return bytes + rest;
}

// The client and its extension declare the same scheme, so a URL that the extension opens can lead
// back to the recording client.
void writeSampleClientWithExtension(const std::string& bundle) {
  writeRecordingBundle(bundle, clientInfo("com.example.sample", {"fwtest"}));
  copyExecutable(binDir() + "/Fernwatch",
                 bundle + "/Contents/PlugIns/FinderSync.appex/Contents/MacOS/Fernwatch");
  writeInfoPlist(bundle + "/Contents/PlugIns/FinderSync.appex",
                 extensionInfo("Sample", {"fwtest"}, "com.example.sample.FinderSync"));
}

}  // namespace test_support
