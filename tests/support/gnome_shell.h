#pragma once

#include <gio/gio.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/session_bus.h"
#include "tests/support/test_support.h"

namespace test_support {

/// One window as GNOME Shell's org.gnome.Shell.Introspect.GetWindows reports it.
struct ShellWindow {
  std::string app;      // the application the shell tied it to ("<id>.desktop", or "window:N")
  std::string wmClass;  // the Wayland app_id, or the X11 WM_CLASS's class
  std::string title;
  bool x11 = false;
};

/// GNOME Shell 43 headless (Wayland, one 1280x800 virtual monitor, Xwayland
/// on demand) with its own session bus, a stand-in system bus (the shell
/// gives up without one) and its own home and XDG folders; no systemd, no
/// gnome-session. The shell runs in unsafe mode (a four-line extension of the
/// fixture's, enabled through a key-file settings back end), so that Eval
/// answers, and this process owns one of the names that Introspect and
/// Screenshot answer. Ended, with its buses, on destruction.
class GnomeShell {
 public:
  /// Why the shell cannot run here (not root, a package missing); none when it can.
  static std::optional<std::string> unavailable();

  /// Starts the shell and waits until its start-up is over. `beforeStart`
  /// runs first with environment(), so that what it registers (a desktop
  /// entry) is what the shell reads at start; `extra` entries go into the
  /// shell's environment, and so into every program it launches.
  explicit GnomeShell(const std::function<void(const std::vector<std::string>&)>& beforeStart,
                      const std::vector<std::string>& extra = {});
  ~GnomeShell();
  GnomeShell(const GnomeShell&) = delete;
  GnomeShell& operator=(const GnomeShell&) = delete;

  const std::string& home() const { return home_; }
  /// The environment of a program on this desktop, as a Wayland client.
  std::vector<std::string> environment() const;
  /// The same for an X11 client on the shell's Xwayland (GDK_BACKEND=x11).
  std::vector<std::string> x11Environment() const;

  /// The result of JavaScript `js` run in the shell (its JSON text); none when it failed.
  std::optional<std::string> eval(const std::string& js) const;
  /// Every client's window the shell manages (not the shell's own X11
  /// window, of class Gnome-shell, which it makes once Xwayland runs).
  std::vector<ShellWindow> windows() const;
  /// Each client's window as the shell holds it inside: "<pid> <class> <instance> <app>"
  /// (the X11 WM_CLASS's class and instance; a Wayland window's instance is
  /// its app_id too).
  std::vector<std::string> windowsInside() const;
  /// Launches the application of `desktopId` as a click in the app grid
  /// does (Shell.AppSystem's lookup_app(...).activate()); false when the
  /// shell knows no such application.
  bool activate(const std::string& desktopId) const;
  /// The lines the shell's recorder kept since the last call: startup
  /// sequences ("sequence <id> running|completed") and windows as they get
  /// their class ("window <pid> <class>").
  std::vector<std::string> takeRecord() const;
  /// Takes down every notification source of the tray.
  void clearTray() const;
  /// What the shell wrote to standard error so far.
  std::string errSoFar() const { return shell_ ? shell_->errSoFar() : ""; }

 private:
  TempDir dir_;
  std::string home_, runtime_, display_;
  std::vector<std::string> base_;
  std::unique_ptr<Process> systemBus_;
  std::string systemAddress_;
  std::unique_ptr<PrivateSessionBus> session_;
  std::unique_ptr<Process> shell_;
  GDBusConnection* connection_ = nullptr;
};

/// For a shell's set-up: lays the sample factory from `samples` into the
/// shell's home (`env`'s first entry, HOME=...) and registers `client` there,
/// before the shell reads its entries, as after a log-in. Gives the factory's
/// Varnhold; throws with bundle-register's output when it fails.
std::string installSampleFactory(const std::string& samples, const std::string& client,
                                 const std::vector<std::string>& env);

}  // namespace test_support
