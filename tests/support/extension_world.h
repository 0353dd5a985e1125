#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/property_list.h"
#include "tests/support/test_support.h"

namespace test_support {

/// A temporary world for the Finder extension: a client bundle holding the
/// extension bundle with the real Fernwatch, a home folder, and private XDG
/// folders in which URL-scheme handlers can be registered.
struct ExtensionWorld {
  TempDir root;
  std::string client = root / "Client.app";
  std::string appex = client + "/Contents/PlugIns/FinderSync.appex";
  std::string executable = appex + "/Contents/MacOS/Fernwatch";
  std::string home = root / "home";
  std::string dataHome = root / "xdg/data";
  std::string configHome = root / "xdg/config";
  std::string dataDirs = root / "xdg/system";
  std::string recorder = root / "handler/url_recorder";

  /// Lays out the extension bundle; `info` becomes its Info.plist.
  explicit ExtensionWorld(const common::PlistDict& info);
  /// Makes the recorder the default handler of `scheme`, as the desktop file
  /// "<desktopId>.desktop".
  void registerHandler(const std::string& scheme, const std::string& desktopId) const;
  /// Writes the extension's activation file into `services` as the
  /// registration writes it (the bundle's own registration would leave the
  /// extension out: the recorder that `registerHandler` installs keeps its scheme).
  void writeActivationFile(const std::string& services) const;
  /// HOME, PATH and the XDG folders: nothing of the caller's desktop leaks in.
  std::vector<std::string> environment() const;
  /// Runs Fernwatch with `request` as its arguments.
  RunResult run(const std::vector<std::string>& request) const;
  /// The argument lists the recorder received, one per run.
  std::vector<std::vector<std::string>> handlerRuns() const;
};

/// An Info.plist for the extension: display name, the schemes of the first
/// URL type (none when empty), and the bundle identifier.
common::PlistDict extensionInfo(const std::string& displayName,
                                const std::vector<std::string>& schemes,
                                const std::string& identifier = "com.example.client.FinderSync");

/// The open URL the extension must hand over for `path`, by the encoding
/// rule written out independently of the extension's code.
std::string expectedOpenURL(const std::string& scheme, const std::string& path);
/// Whether the encoding rule leaves `byte` unchanged.
bool staysUnencoded(unsigned char byte);

/// A Finder extension that never answers, as a hung one: it owns `name` on
/// the bus at `address` and takes every call of the extension's interface
/// without replying, on a thread of its own, counting them. The calls still
/// held are answered with an error when it goes.
class SilentExtension {
 public:
  SilentExtension(const std::string& address, const std::string& name);
  ~SilentExtension();
  SilentExtension(const SilentExtension&) = delete;
  SilentExtension& operator=(const SilentExtension&) = delete;

  /// The calls received so far.
  int calls() const { return calls_; }
  /// The activation file that registers it as a Finder extension (started
  /// by no one: it is on the bus already).
  static std::string activationFile(const std::string& name);

 private:
  struct Loop;
  std::atomic<int> calls_{0};
  Loop* loop_;
  std::thread thread_;
};

/// The lines of `text`, without their newlines.
std::vector<std::string> linesOf(const std::string& text);

}  // namespace test_support
