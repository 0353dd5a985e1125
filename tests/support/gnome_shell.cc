#include "tests/support/gnome_shell.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace test_support {

namespace {

using namespace std::chrono_literals;

// The shell answers Eval only in unsafe mode, which GNOME 43 has no flag for.
constexpr const char* kExtensionUuid = "unsafe-mode@brackwell-tests";
constexpr const char* kExtension = R"(/* exported init */
class Extension {
    enable() { global.context.unsafe_mode = true; }
    disable() { global.context.unsafe_mode = false; }
}
function init() { return new Extension(); }
)";
constexpr const char* kExtensionMetadata = R"({
  "uuid": "unsafe-mode@brackwell-tests",
  "name": "Unsafe mode for Brackwell's tests",
  "description": "Lets org.gnome.Shell.Eval answer. Test desktops only.",
  "shell-version": ["43"]
})";

// The class of the shell's own X11 window.
constexpr std::string_view kShellClass = "Gnome-shell";

// Startup sequences and windows as the shell sees them, in order.
constexpr const char* kRecorder = R"((() => {
  if (global._brackwellRecord) return 'recording';
  global._brackwellRecord = [];
  const note = line => global._brackwellRecord.push(line);
  const tracker = imports.gi.Shell.WindowTracker.get_default();
  tracker.connect('startup-sequence-changed', (_t, s) =>
    note(`sequence ${s.get_id()} ${s.get_completed() ? 'completed' : 'running'}`));
  global.display.connect('window-created', (_d, w) => {
    const seen = () => note(`window ${w.get_pid()} ${w.get_wm_class()}`);
    if (w.get_wm_class()) seen();
    else w.connect('notify::wm-class', seen);
  });
  return 'recording';
})())";

std::string quotedJS(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

// The address a daemon started with --print-address=2 prints once it listens.
std::optional<std::string> printedAddress(const Process& daemon) {
  std::istringstream lines(daemon.errSoFar());
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("unix:") && lines.good()) return line;
  }
  return std::nullopt;
}

// The lines of an Eval result that is a JSON string of lines joined by "\n".
std::vector<std::string> linesOf(const std::optional<std::string>& result) {
  std::vector<std::string> lines;
  if (!result) return lines;
  auto text = nlohmann::json::parse(*result, nullptr, false);
  if (!text.is_string()) return lines;
  std::istringstream joined(text.get<std::string>());
  for (std::string line; std::getline(joined, line);) lines.push_back(line);
  return lines;
}

GVariant* callSync(GDBusConnection* connection, const char* name, const char* path,
                   const char* interface, const char* method, GVariant* arguments,
                   const char* replyType) {
  return g_dbus_connection_call_sync(connection, name, path, interface, method, arguments,
                                     replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                     G_DBUS_CALL_FLAGS_NONE, 20000, nullptr, nullptr);
}

}  // namespace

std::optional<std::string> GnomeShell::unavailable() {
  if (geteuid() != 0) return "GNOME Shell's test desktop runs as root only";
  for (const char* program : {"/usr/bin/gnome-shell", "/usr/bin/gjs", "/usr/bin/Xwayland"}) {
    if (access(program, X_OK) != 0) {
      return std::string(program) + " is not installed (scripts/setup --tests installs it)";
    }
  }
  return std::nullopt;
}

GnomeShell::GnomeShell(const std::function<void(const std::vector<std::string>&)>& beforeStart,
                       const std::vector<std::string>& extra) {
  home_ = dir_ / "home";
  runtime_ = dir_ / "run";
  std::string config = home_ + "/.config", data = home_ + "/.local/share";
  makeDirectories(runtime_);
  chmod(runtime_.c_str(), 0700);
  makeDirectories(data + "/applications");
  makeDirectories(home_ + "/.cache");
  std::string extension = data + "/gnome-shell/extensions/" + kExtensionUuid;
  writeFile(extension + "/extension.js", kExtension);
  writeFile(extension + "/metadata.json", kExtensionMetadata);
  // Settings in a key file: no dconf needed before the bus exists.
  writeFile(config + "/glib-2.0/settings/keyfile",
            std::string("[org/gnome/shell]\nenabled-extensions=['") + kExtensionUuid +
                "']\ndisable-user-extensions=false\nwelcome-dialog-last-shown-version='99'\n\n"
                "[org/gnome/desktop/interface]\nenable-animations=false\n");
  // The shell's notification service is the one service its bus starts:
  // no other daemon (dunst) may take org.freedesktop.Notifications.
  writeFile(dir_ / "services/org.gnome.Shell.Notifications.service",
            "[D-BUS Service]\nName=org.gnome.Shell.Notifications\n"
            "Exec=/usr/bin/gjs /usr/share/gnome-shell/org.gnome.Shell.Notifications\n");
  // The shell's login-manager code connects to the system bus at start and
  // aborts without one: a stand-in with nothing on it.
  writeFile(dir_ / "system-bus.conf",
            "<busconfig>\n  <type>system</type>\n  <listen>unix:dir=" + dir_.path() +
                "</listen>\n  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n"
                "    <allow user=\"*\"/>\n    <allow own=\"*\"/>\n"
                "    <allow send_destination=\"*\"/>\n    <allow receive_sender=\"*\"/>\n"
                "  </policy>\n</busconfig>\n");
  systemBus_ = std::make_unique<Process>(
      "/usr/bin/dbus-daemon",
      std::vector<std::string>{"dbus-daemon", "--nofork",
                               "--config-file=" + dir_ / "system-bus.conf", "--print-address=2"},
      environmentWith({}));
  if (!eventually([&] { return printedAddress(*systemBus_).has_value(); })) {
    throw std::runtime_error("the stand-in system bus did not start: " + systemBus_->errSoFar());
  }
  systemAddress_ = *printedAddress(*systemBus_);

  const char* path = std::getenv("PATH");
  base_ = {"HOME=" + home_,
           "XDG_RUNTIME_DIR=" + runtime_,
           "XDG_CONFIG_HOME=" + config,
           "XDG_DATA_HOME=" + data,
           "XDG_CACHE_HOME=" + home_ + "/.cache",
           std::string("PATH=") + (path ? path : "/usr/bin:/bin"),
           "XDG_CURRENT_DESKTOP=GNOME",
           "XDG_SESSION_TYPE=wayland",
           "XDG_SESSION_DESKTOP=gnome",
           "GSETTINGS_BACKEND=keyfile",
           "GIO_USE_VFS=local",
           "DBUS_SYSTEM_BUS_ADDRESS=" + systemAddress_};
  base_.insert(base_.end(), extra.begin(), extra.end());
  session_ = std::make_unique<PrivateSessionBus>(dir_ / "services", base_);
  beforeStart(environment());

  std::vector<std::string> shellEnvironment = base_;
  shellEnvironment.push_back(session_->environmentEntry());
  shell_ =
      std::make_unique<Process>("/usr/bin/gnome-shell",
                                std::vector<std::string>{"gnome-shell", "--headless", "--wayland",
                                                         "--virtual-monitor", "1280x800"},
                                shellEnvironment);
  connection_ = session_->connect();
  // Introspect and Screenshot answer a few well-known callers only (the
  // portal back ends): this connection owns one of those names.
  if (GVariant* reply =
          callSync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                   "org.freedesktop.DBus", "RequestName",
                   g_variant_new("(su)", "org.freedesktop.impl.portal.desktop.gnome", 4u), "(u)")) {
    g_variant_unref(reply);
  }
  bool ready = eventually(
      [&] {
        return !shell_->hasEnded() && exists(runtime_ + "/wayland-0") &&
               eval("Main.layoutManager._startingUp ? 'no' : 'yes'") == "\"yes\"";
      },
      60s);
  if (!ready) throw std::runtime_error("GNOME Shell did not start: " + shell_->errSoFar());
  // No overview, and none of the start-up's own notices in the tray.
  std::this_thread::sleep_for(300ms);
  (void)eval("Main.overview.hide(); ''");
  clearTray();
  (void)eval(kRecorder);
  std::smatch found;
  std::string err = shell_->errSoFar();
  if (std::regex_search(err, found, std::regex("Using public X11 display (:[0-9]+)"))) {
    display_ = found[1];
  }
}

GnomeShell::~GnomeShell() {
  if (shell_) {
    shell_->signal(SIGTERM);
    (void)shell_->wait(10s);
  }
  if (connection_) g_object_unref(connection_);
  session_.reset();
  if (systemBus_) {
    systemBus_->signal(SIGTERM);
    (void)systemBus_->wait();
  }
}

std::vector<std::string> GnomeShell::environment() const {
  std::vector<std::string> env = base_;
  env.push_back(session_->environmentEntry());
  env.push_back("WAYLAND_DISPLAY=wayland-0");
  env.push_back("GDK_BACKEND=wayland");
  return env;
}

std::vector<std::string> GnomeShell::x11Environment() const {
  std::vector<std::string> env = base_;
  env.push_back(session_->environmentEntry());
  env.push_back("DISPLAY=" + display_);
  env.push_back("GDK_BACKEND=x11");
  // Xwayland's authority file, written by the shell into the runtime folder.
  GDir* folder = g_dir_open(runtime_.c_str(), 0, nullptr);
  for (const char* name; folder && (name = g_dir_read_name(folder));) {
    if (std::string(name).starts_with(".mutter-Xwaylandauth.")) {
      env.push_back("XAUTHORITY=" + runtime_ + "/" + name);
    }
  }
  if (folder) g_dir_close(folder);
  return env;
}

std::optional<std::string> GnomeShell::eval(const std::string& js) const {
  GVariant* reply = callSync(connection_, "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell",
                             "Eval", g_variant_new("(s)", js.c_str()), "(bs)");
  if (!reply) return std::nullopt;
  gboolean ok = FALSE;
  const char* result = nullptr;
  g_variant_get(reply, "(b&s)", &ok, &result);
  std::optional<std::string> text;
  if (ok) text = result;
  g_variant_unref(reply);
  return text;
}

std::vector<ShellWindow> GnomeShell::windows() const {
  std::vector<ShellWindow> found;
  GVariant* reply =
      callSync(connection_, "org.gnome.Shell.Introspect", "/org/gnome/Shell/Introspect",
               "org.gnome.Shell.Introspect", "GetWindows", nullptr, "(a{ta{sv}})");
  if (!reply) return found;
  GVariantIter* table = nullptr;
  g_variant_get(reply, "(a{ta{sv}})", &table);
  guint64 id = 0;
  GVariant* properties = nullptr;
  while (g_variant_iter_loop(table, "{t@a{sv}}", &id, &properties)) {
    ShellWindow window;
    GVariantDict dict;
    g_variant_dict_init(&dict, properties);
    const char* text = nullptr;
    if (g_variant_dict_lookup(&dict, "app-id", "&s", &text)) window.app = text;
    if (g_variant_dict_lookup(&dict, "wm-class", "&s", &text)) window.wmClass = text;
    if (g_variant_dict_lookup(&dict, "title", "&s", &text)) window.title = text;
    guint32 type = 0;
    if (g_variant_dict_lookup(&dict, "client-type", "u", &type)) window.x11 = type == 1;
    g_variant_dict_clear(&dict);
    if (window.wmClass != kShellClass) found.push_back(window);
  }
  g_variant_iter_free(table);
  g_variant_unref(reply);
  return found;
}

std::vector<std::string> GnomeShell::windowsInside() const {
  return linesOf(
      eval("global.get_window_actors().map(a => a.meta_window)"
           ".filter(w => w.get_wm_class() !== 'Gnome-shell').map(w => [w.get_pid(), "
           "w.get_wm_class(), w.get_wm_class_instance(), "
           "imports.gi.Shell.WindowTracker.get_default().get_window_app(w)?.get_id()].join(' '))"
           ".join('\\n')"));
}

bool GnomeShell::activate(const std::string& desktopId) const {
  return eval("(() => { const app = imports.gi.Shell.AppSystem.get_default().lookup_app(" +
              quotedJS(desktopId) +
              "); if (!app) return 'none'; app.activate(); return 'ok'; })()") == "\"ok\"";
}

std::vector<std::string> GnomeShell::takeRecord() const {
  return linesOf(eval("global._brackwellRecord.splice(0).join('\\n')"));
}

void GnomeShell::clearTray() const {
  (void)eval("Main.messageTray.getSources().forEach(s => s.destroy()); ''");
}

std::string installSampleFactory(const std::string& samples, const std::string& client,
                                 const std::vector<std::string>& env) {
  std::string home = env.front().substr(5);  // HOME=...
  std::filesystem::create_directories(home + "/Applications");
  std::filesystem::copy(samples + "/Zephrane.app", home + "/Applications/Zephrane.app",
                        std::filesystem::copy_options::recursive);
  RunResult registered = run(binDir() + "/bundle-register", {"bundle-register", client}, env);
  if (registered.exitStatus != 0) throw std::runtime_error(registered.err);
  return home + "/Applications/Zephrane.app/Contents/Resources/Varnhold";
}

}  // namespace test_support
