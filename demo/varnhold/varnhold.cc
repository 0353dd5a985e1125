// The sample factory's Varnhold: the runtime a client's launcher starts, as a
// small GTK 4 application. It follows the runtime's side of the contract
// (docs/runtime.md, "The runtime's side"): its application id is the identity in
// __CFBundleIdentifier, which is also its Wayland app_id, its X11 WM_CLASS
// and its bus name; a second start hands its command line to the running
// instance and ends; SIGTERM gives up the bus name at once. It shows one
// window with the folder it was asked to open, reports every open on the
// standard output it inherited (and in $SAMPLECLIENT_LOG), and has its
// launcher show "<client> opened <folder>". Without a display it reports
// and ends.
#include <fcntl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/application_identity.h"
#include "common/scoped_fd.h"
#include "common/write_all.h"
#include "demo/varnhold/sample_runtime.h"

#ifdef __SANITIZE_ADDRESS__
// Built with the sanitizers (the tests' build): what GTK and GLib allocate
// once for the process's life is no leak of ours, and a leak report at exit
// would only change the runtime's status.
extern "C" int __lsan_is_turned_off() { return 1; }
#endif

namespace {

using namespace sample_runtime;

// What the launcher handed this process. GTK takes the launch's variables
// out of the environment as it is loaded, before main.
struct Handed {
  std::vector<std::string> argv;
  std::string identity;
  std::optional<std::string> applicationId;
  std::optional<std::string> startupId;
  std::string name;
  std::string bundlePath;
  std::string home;
};

struct Window {
  GtkWidget* window = nullptr;
  GtkWidget* label = nullptr;
};

Handed handed;
Window shown;

// `name`'s value in the environment the process was started with.
std::optional<std::string> handedVariable(std::string_view name) {
  g_autofree char* bytes = nullptr;
  gsize size = 0;
  if (!g_file_get_contents("/proc/self/environ", &bytes, &size, nullptr)) return std::nullopt;
  std::string prefix = std::string(name) + "=";
  for (std::string_view rest(bytes, size); !rest.empty();) {
    std::string_view entry = rest.substr(0, rest.find('\0'));
    if (entry.starts_with(prefix)) return std::string(entry.substr(prefix.size()));
    rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
  }
  return std::nullopt;
}

// Each report is written with one call where it was inherited (a terminal, a
// file, a socket of the session's log: never opened again by name), and
// appended to $SAMPLECLIENT_LOG when that is set.
void report(const std::string& text) {
  (void)common::writeAll(STDOUT_FILENO, text);
  if (const char* log = std::getenv("SAMPLECLIENT_LOG"); log && *log) {
    common::ScopedFD fd(open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (fd.isValid()) (void)common::writeAll(fd.get(), text);
  }
}

// The launcher relays the signal while this process runs.
void postNotification(GDBusConnection* bus, const std::string& object) {
  if (!bus) return;
  (void)g_dbus_connection_emit_signal(bus, nullptr, "/", "com.zephrane", "postNotification",
                                      g_variant_new("(s)", object.c_str()), nullptr);
  (void)g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

GDBusConnection* sessionBus() {
  static GDBusConnection* bus = [] {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return static_cast<GDBusConnection*>(nullptr);
    return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  }();
  return bus;
}

bool isFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The client's own folder for what the demonstration's restart leaves:
// the runtime folder named after the identity, never the home folder.
std::string markerFolder() {
  return std::string(g_get_user_runtime_dir()) + "/" +
         (handed.applicationId ? *handed.applicationId : std::string("Varnhold"));
}

enum class DemoRestart { none, asked, restarted };

// With SAMPLECLIENT_ASK_RESTART=1 (the demonstration sets it) the first run
// asks its launcher for a restart, and the restarted one says so.
DemoRestart demoRestart() {
  const char* asked = std::getenv("SAMPLECLIENT_ASK_RESTART");
  if (!asked || std::string(asked) != "1") return DemoRestart::none;
  std::string folder = markerFolder();
  std::string marker = folder + "/restart-asked";
  if (access(marker.c_str(), F_OK) == 0) {
    postNotification(sessionBus(), R"({"title":"Hello from Varnhold","body":"Relayed by the <)" +
                                       handed.name + R"(> launcher"})");
    report("  Varnhold (pid " + std::to_string(getpid()) + ") is the restarted instance\n");
    return DemoRestart::restarted;
  }
  (void)g_mkdir_with_parents(folder.c_str(), 0700);
  (void)g_file_set_contents(marker.c_str(), "", 0, nullptr);
  std::string launcher = std::to_string(getppid());
  report("  Varnhold asks its launcher (pid " + launcher + ") for a restart: kill -USR1 " +
         launcher + "\n");
  (void)kill(getppid(), SIGUSR1);
  return DemoRestart::asked;
}

// What the demonstration waits for: the restarted instance has said all it says.
void markRestartDone() {
  (void)g_file_set_contents((markerFolder() + "/restarted-instance-done").c_str(), "", 0, nullptr);
}

std::string sigtermLine() {
  return "  Varnhold (pid " + std::to_string(getpid()) + ") got SIGTERM from its launcher\n";
}

// No display: report, relay, and end, as a command-line runtime does.
int runWithoutDisplay() {
  std::vector<std::string> arguments(handed.argv.begin() + 1, handed.argv.end());
  if (auto url = firstURL(arguments)) {
    std::string folder = folderOfURL(*url).value_or(handed.home);
    report(openReport(getpid(), "started with", arguments, folder, isFolder(folder)));
    if (sessionBus()) {
      postNotification(sessionBus(),
                       openedNotification(handed.name, shownFolder(folder, handed.home), *url));
      // The launcher relays while its child runs: a moment before ending.
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return 0;
  }
  std::string text = "  Varnhold (pid " + std::to_string(getpid()) + ") started with:\n";
  for (const std::string& argument : handed.argv) text += "    argv: " + argument + "\n";
  text += "  and the environment entries that matter to it:\n";
  for (char** entry = environ; *entry; ++entry) {
    std::string_view e(*entry);
    if (e.starts_with("__CFBundleIdentifier=") || e.starts_with("HOME=") ||
        e.starts_with("DEMO_")) {
      text += "    env:  " + std::string(e) + "\n";
    }
  }
  report(text);
  switch (demoRestart()) {
    case DemoRestart::asked: {
      sigset_t term;
      sigemptyset(&term);
      sigaddset(&term, SIGTERM);
      sigprocmask(SIG_BLOCK, &term, nullptr);
      int signal = 0;
      (void)sigwait(&term, &signal);
      report(sigtermLine());
      return 0;
    }
    case DemoRestart::restarted:
      std::this_thread::sleep_for(std::chrono::seconds(1));
      report("  This is the restarted instance; it ends here.\n");
      markRestartDone();
      return 0;
    case DemoRestart::none:
      return 0;
  }
  return 0;
}

std::string displayed(const std::string& bytes) {
  g_autofree char* text = g_filename_display_name(bytes.c_str());
  return text;
}

void showFolder(GtkApplication* app, const std::string& folder, const std::string& url) {
  if (!shown.window) {
    shown.window = gtk_application_window_new(app);
    gtk_window_set_title(GTK_WINDOW(shown.window), handed.name.c_str());
    gtk_window_set_default_size(GTK_WINDOW(shown.window), 520, 260);
    shown.label = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(shown.label), 0);
    gtk_label_set_wrap(GTK_LABEL(shown.label), TRUE);
    gtk_widget_set_margin_start(shown.label, 24);
    gtk_widget_set_margin_end(shown.label, 24);
    gtk_window_set_child(GTK_WINDOW(shown.window), shown.label);
  }
  g_autofree char* markup = g_markup_printf_escaped(
      "<big><b>%s</b></big>\n\n<b>Folder</b>  %s\n<b>URL</b>  %s\n"
      "<b>Bundle</b>  %s\n<b>Identity</b>  %s\n\n"
      "<small>Close this window to end the runtime.</small>",
      handed.name.c_str(), displayed(folder).c_str(),
      url.empty() ? "(none)" : displayed(url).c_str(), displayed(handed.bundlePath).c_str(),
      handed.identity.c_str());
  gtk_label_set_markup(GTK_LABEL(shown.label), markup);
  gtk_window_present(GTK_WINDOW(shown.window));
  report("  the window shows: " + folder + "\n");
}

// SIGTERM (the launcher's restart, or its passing on a logout's): the bus
// name goes at once, so that a new instance starting now becomes the
// primary instead of handing its start to this one, which is ending.
gboolean onTerminate(gpointer data) {
  auto* app = G_APPLICATION(data);
  if (GDBusConnection* bus = g_application_get_dbus_connection(app); bus && handed.applicationId) {
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", handed.applicationId->c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 1000,
        nullptr, nullptr);
  }
  report(sigtermLine());
  g_application_quit(app);
  return G_SOURCE_REMOVE;
}

void onStartup(GApplication* app, gpointer) { (void)g_unix_signal_add(SIGTERM, onTerminate, app); }

int onCommandLine(GApplication* app, GApplicationCommandLine* line, gpointer) {
  bool own = !g_application_command_line_get_is_remote(line);
  int argc = 0;
  g_auto(GStrv) argv = g_application_command_line_get_arguments(line, &argc);
  std::vector<std::string> remaining(argv, argv + argc);
  std::vector<std::string> arguments;
  if (own) {
    arguments.assign(handed.argv.begin() + 1, handed.argv.end());
  } else {
    GVariantDict* options = g_application_command_line_get_options_dict(line);
    const char* bundle = nullptr;
    if (g_variant_dict_lookup(options, "bundle-path", "&s", &bundle)) {
      arguments.push_back(std::string("--bundle-path=") + bundle);
    }
    for (const std::string& a : handedArguments(remaining)) arguments.push_back(a);
  }
  std::optional<std::string> url = firstURL(handedArguments(remaining));
  std::string folder = url ? folderOfURL(*url).value_or(handed.home) : handed.home;
  report(openReport(getpid(), own ? "started with" : "was handed by a second start", arguments,
                    folder, isFolder(folder)));
  if (own) {
    report("  the launch's startup id: " + handed.startupId.value_or("(none)") + "\n");
  }
  showFolder(GTK_APPLICATION(app), folder, url.value_or(""));
  GDBusConnection* bus = g_application_get_dbus_connection(app);
  if (url) {
    postNotification(bus ? bus : sessionBus(),
                     openedNotification(handed.name, shownFolder(folder, handed.home), *url));
  }
  if (own && demoRestart() == DemoRestart::restarted) markRestartDone();
  return 0;
}

// org.freedesktop.Application.Activate (a click on the client's
// notification, a launcher's activation): the window comes forward.
void onActivate(GApplication* app, gpointer) { showFolder(GTK_APPLICATION(app), handed.home, ""); }

int runWithDisplay() {
  std::vector<std::string> parsed = applicationArguments(handed.argv);
  // A second start whose primary ended before it took the command line
  // (the restart's old instance, SIGTERM'd meanwhile) starts again as the
  // primary itself; bounded, as each try fails only when an owner went.
  for (int attempt = 0;; ++attempt) {
    GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;
    if (!handed.applicationId) flags = GApplicationFlags(flags | G_APPLICATION_NON_UNIQUE);
    // The application is gone before a next try: its name with it.
    bool remote = false;
    int status = 0;
    {
      g_autoptr(GtkApplication) app = gtk_application_new(
          handed.applicationId ? handed.applicationId->c_str() : nullptr, flags);
      g_application_add_main_option(G_APPLICATION(app), "bundle-path", 0, G_OPTION_FLAG_NONE,
                                    G_OPTION_ARG_STRING, "The client bundle (from its launcher)",
                                    "BUNDLE");
      g_signal_connect(app, "startup", G_CALLBACK(onStartup), nullptr);
      g_signal_connect(app, "command-line", G_CALLBACK(onCommandLine), nullptr);
      g_signal_connect(app, "activate", G_CALLBACK(onActivate), nullptr);
      std::vector<char*> args;
      for (std::string& a : parsed) args.push_back(a.data());
      args.push_back(nullptr);
      remote = g_application_register(G_APPLICATION(app), nullptr, nullptr) &&
               g_application_get_is_remote(G_APPLICATION(app));
      status = g_application_run(G_APPLICATION(app), static_cast<int>(parsed.size()), args.data());
    }
    if (status == 0 || !remote || attempt == 4) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

int main(int argc, char** argv) {
  handed.argv.assign(argv, argv + argc);
  const char* identity = std::getenv("__CFBundleIdentifier");
  handed.identity = identity ? identity : "";
  handed.applicationId = applicationIdOf(identity);
  handed.startupId = handedVariable("DESKTOP_STARTUP_ID");
  handed.home = g_get_home_dir();
  constexpr std::string_view kBundlePath = "--bundle-path=";
  if (argc > 1 && std::string_view(argv[1]).starts_with(kBundlePath)) {
    handed.bundlePath = argv[1] + kBundlePath.size();
  }
  auto bundleURL =
      common::AbsolutePath::fromPath(handed.bundlePath.empty() ? "." : handed.bundlePath);
  handed.name =
      common::applicationIdentity(bundleURL, common::Bundle::atURL(bundleURL), handed.identity)
          .name;
  if (!handed.applicationId) {
    report("  Varnhold: \"" + handed.identity +
           "\" is not a valid application id; it runs without one: every start is an instance "
           "of its own, and no desktop entry is tied to its window\n");
  } else {
    // Before the display opens: GTK 4 names the X11 WM_CLASS, instance and
    // class, after the program (the application id sets the Wayland app_id only).
    g_set_prgname(handed.applicationId->c_str());
  }
  if (!gtk_init_check()) return runWithoutDisplay();
  return runWithDisplay();
}
