// A click on a relayed notification brings the running client forward: the
// launcher in a temporary client bundle on a private session bus. With a
// stand-in notification service that sends the service's signals on request,
// the runtime is a GApplication under the client's bundle identifier that
// records each activation's platform data; with the real dunst and
// xfce4-notifyd under Xvfb, it is the sample client's own runtime, whose
// window comes forward.
#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "tests/support/bundles.h"
#include "tests/support/notification_daemon.h"
#include "tests/support/session_bus.h"

using namespace test_support;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr auto kPatience = 20s;
const std::string kIdentifier = "com.example.my-client";

std::string variantString(const std::string& text) {
  gchar* printed = g_variant_print(g_variant_new_string(text.c_str()), FALSE);
  std::string result(printed);
  g_free(printed);
  return result;
}

common::PlistValue text(const std::string& s) { return common::PlistValue{s}; }

/// A client whose runtime keeps the desktop's contract: a GApplication whose
/// id is the bundle identifier it is handed, owning that name on the bus.
/// Its record: one "start" line per runtime started, one "activate" line per
/// activation with its platform data.
struct ClickableClient {
  LauncherWorld world{true, kIdentifier};
  std::string record = world.varnhold + ".record";
  std::unique_ptr<Process> launcher;

  bool ownsItsName;

  explicit ClickableClient(bool runtimeOwnsItsName = true) : ownsItsName(runtimeOwnsItsName) {
    writeInfoPlist(world.client, {{"CFBundleExecutable", text("Example")},
                                  {"CFBundleDisplayName", text("Example Client")},
                                  {"CFBundleIdentifier", text(kIdentifier)}});
    if (runtimeOwnsItsName) {
      copyExecutable(fixturePath("application_recorder"), world.varnhold);
    }
  }
  void start(const std::vector<std::string>& environment) {
    // The recorder that stands in for a runtime without a name waits when asked to.
    std::vector<std::string> argv{world.clientExecutable};
    if (!ownsItsName) argv.push_back("--wait");
    launcher =
        std::make_unique<Process>(world.clientExecutable, argv, world.environment(environment));
  }
  std::vector<json> events(const std::string& kind) const {
    std::vector<json> found;
    std::istringstream lines(readFile(record));
    for (std::string line; std::getline(lines, line);) {
      json event = json::parse(line);
      if (event["event"] == kind) found.push_back(event);
    }
    return found;
  }
  bool started() const { return events("start").size() == 1; }
  std::vector<json> activations() const {
    std::vector<json> data;
    for (const json& event : events("activate")) data.push_back(event["platform-data"]);
    return data;
  }
  ~ClickableClient() {
    if (launcher) {
      launcher->signal(SIGTERM);
      launcher->wait(kPatience);
    }
  }
};

/// Has the stand-in service send `times` signals `member` (id, text) to `destination`.
void emitAsTheService(const PrivateSessionBus& bus, const std::string& destination,
                      const std::string& member, uint32_t id, const std::string& text,
                      uint32_t times = 1) {
  RunResult sent =
      run("/usr/bin/gdbus",
          {"gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications", "--object-path",
           "/org/freedesktop/Notifications", "--method", "com.example.NotificationSignals.Emit",
           destination, member, std::to_string(id), variantString(text), std::to_string(times)},
          environmentWith({bus.environmentEntry()}));
  ASSERT_EQ(sent.exitStatus, 0) << sent.err;
}

/// Posts one notification and waits for its Notify call (the `count`th).
void postAndWait(const PrivateSessionBus& bus, const NotificationService& service,
                 const std::string& title, size_t count) {
  json payload{{"title", title}, {"body", "B"}};
  ASSERT_EQ(postNotification(bus, {variantString(payload.dump())}).exitStatus, 0);
  ASSERT_TRUE(eventually([&] { return service.calls().size() == count; }, kPatience));
}

long residentKb(pid_t pid) {
  std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
  auto at = status.find("VmRSS:");
  return at == std::string::npos ? 0 : std::atol(status.c_str() + at + 6);
}

}  // namespace

TEST(NotificationClicks, TheServiceDecidesWhatAClickDoes) {
  const json withAction = json::array({"default", "Example Client"});
  struct Case {
    const char* name;
    std::vector<std::string> serviceOptions;
    json actions;         // the Notify call's
    bool clickActivates;  // ActionInvoked(id, "default") from the service
  } cases[] = {
      {"a service with actions", {"--capabilities=actions,body"}, withAction, true},
      {"GNOME Shell activates the entry itself",
       {"--capabilities=actions,body", "--server-name=gnome-shell"},
       json::array(),
       false},
      {"a service without actions", {"--capabilities=body"}, json::array(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateSessionBus bus;
    NotificationService service(bus, c.serviceOptions);
    ClickableClient client;
    client.start({bus.environmentEntry()});
    ASSERT_TRUE(eventually([&] { return client.started(); }, kPatience));

    postAndWait(bus, service, "first", 1);
    EXPECT_EQ(service.calls()[0]["actions"], c.actions);
    emitAsTheService(bus, service.senders()[0], "ActionInvoked", 1, "default");
    // Another notification, clicked after the first: its activation comes after
    // the first one's, if any.
    postAndWait(bus, service, "second", 2);
    emitAsTheService(bus, service.senders()[1], "ActionInvoked", 2, "default");
    if (c.clickActivates) {
      ASSERT_TRUE(eventually([&] { return client.activations().size() == 2; }, kPatience))
          << client.launcher->errSoFar();
      EXPECT_EQ(client.activations(), (std::vector<json>{json::object(), json::object()}));
    } else {
      // The launcher answers nothing: nothing arrives in the time a click takes.
      std::this_thread::sleep_for(500ms);
      EXPECT_EQ(client.activations(), std::vector<json>{});
    }
    EXPECT_TRUE(client.started()) << "a second runtime started";
    EXPECT_EQ(client.launcher->errSoFar(), "");
  }
}

TEST(NotificationClicks, ATokenHandedBeforeTheClickGoesToTheClient) {
  PrivateSessionBus bus;
  NotificationService service(bus, {"--capabilities=actions,body"});
  ClickableClient client;
  client.start({bus.environmentEntry()});
  ASSERT_TRUE(eventually([&] { return client.started(); }, kPatience));
  postAndWait(bus, service, "T", 1);
  std::string launcher = service.senders()[0];
  emitAsTheService(bus, launcher, "ActivationToken", 1, "token-1");
  emitAsTheService(bus, launcher, "ActionInvoked", 1, "default");
  ASSERT_TRUE(eventually([&] { return client.activations().size() == 1; }, kPatience));
  EXPECT_EQ(client.activations()[0],
            (json{{"activation-token", "'token-1'"}, {"desktop-startup-id", "'token-1'"}}));
}

TEST(NotificationClicks, AClosedNotificationAndOtherActionsActivateNothing) {
  PrivateSessionBus bus;
  NotificationService service(bus, {"--capabilities=actions,body"});
  ClickableClient client;
  client.start({bus.environmentEntry()});
  ASSERT_TRUE(eventually([&] { return client.started(); }, kPatience));
  postAndWait(bus, service, "closed", 1);
  postAndWait(bus, service, "open", 2);
  std::string launcher = service.senders()[0];
  emitAsTheService(bus, launcher, "NotificationClosed", 1, "");
  emitAsTheService(bus, launcher, "ActionInvoked", 1, "default");
  emitAsTheService(bus, launcher, "ActionInvoked", 2, "other");
  // The click that counts comes last: it is the only activation.
  emitAsTheService(bus, launcher, "ActionInvoked", 2, "default");
  ASSERT_TRUE(eventually([&] { return client.activations().size() == 1; }, kPatience));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(client.activations().size(), 1u);
}

TEST(NotificationClicks, NothingIsStartedForAClientThatIsNotRunning) {
  // The bus could start the client by its name; a click must not.
  TempDir services;
  TempDir started;
  std::string marker = started / "started";
  writeFile(services / "client.service", "[D-BUS Service]\nName=" + kIdentifier +
                                             "\nExec=/bin/sh -c 'touch " + marker +
                                             "; sleep 30'\n");
  PrivateSessionBus bus(services.path());
  NotificationService service(bus, {"--capabilities=actions,body"});
  ClickableClient client(/*runtimeOwnsItsName=*/false);
  client.start({bus.environmentEntry()});
  ASSERT_TRUE(eventually([&] { return client.world.runs().size() == 1; }, kPatience));
  postAndWait(bus, service, "T", 1);
  emitAsTheService(bus, service.senders()[0], "ActionInvoked", 1, "default");
  postAndWait(bus, service, "after the click", 2);
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(exists(marker));
  kill(client.world.runs()[0].pid, SIGTERM);
}

TEST(NotificationClicks, AFloodOfForeignSignalsChangesNothingAndGrowsNothing) {
  PrivateSessionBus bus;
  NotificationService service(bus, {"--capabilities=actions,body"});
  ClickableClient client;
  client.start({bus.environmentEntry()});
  ASSERT_TRUE(eventually([&] { return client.started(); }, kPatience));
  postAndWait(bus, service, "T", 1);
  std::string launcher = service.senders()[0];
  long before = residentKb(client.launcher->pid());

  // Another connection, addressing the launcher as the service does, with
  // the id that the service gave.
  GDBusConnection* other = bus.connect();
  const std::string longToken(1000, 't');
  for (int i = 0; i < 2000; ++i) {
    for (const char* member : {"ActionInvoked", "ActivationToken"}) {
      g_dbus_connection_emit_signal(other, launcher.c_str(), "/org/freedesktop/Notifications",
                                    "org.freedesktop.Notifications", member,
                                    g_variant_new("(us)", 1u, longToken.c_str()), nullptr);
    }
    g_dbus_connection_emit_signal(other, launcher.c_str(), "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "ActionInvoked",
                                  g_variant_new("(us)", 1u, "default"), nullptr);
    g_dbus_connection_emit_signal(other, launcher.c_str(), "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "NotificationClosed",
                                  g_variant_new("(uu)", 1u, 2u), nullptr);
  }
  g_dbus_connection_flush_sync(other, nullptr, nullptr);
  g_object_unref(other);
  // The service itself, with ids it never gave the launcher, each once and
  // with a long token: a store of every id would grow with them.
  emitAsTheService(bus, launcher, "ActivationToken", 2, longToken, 4000);
  emitAsTheService(bus, launcher, "ActionInvoked", 2, "default", 4000);
  emitAsTheService(bus, launcher, "ActionInvoked", 1, "not-default", 1);

  // The one click that counts: activated once, with no token of the flood's.
  emitAsTheService(bus, launcher, "ActionInvoked", 1, "default");
  ASSERT_TRUE(eventually([&] { return client.activations().size() == 1; }, kPatience))
      << client.launcher->errSoFar();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(client.activations(), std::vector<json>{json::object()});
  [[maybe_unused]] long after = residentKb(client.launcher->pid());
#if !defined(BRACKWELL_SANITIZE)
  // AddressSanitizer keeps freed memory in quarantine, so the resident size
  // says nothing there.
  EXPECT_LT(after - before, 2048) << "the launcher grew from " << before << " kB to " << after;
#endif
  EXPECT_EQ(client.launcher->errSoFar(), "");
}

namespace {

/// The registered sample client, its runtime the sample factory's (a GTK 4
/// application under the bundle identifier, on `display`), which reports
/// each start and each time its window shows in a log.
struct SampleClient {
  TempDir root;
  std::string home = root / "home";
  std::string client = root / "Sample.app";
  std::string runtime = home + "/Applications/Zephrane.app/Contents/Resources/Varnhold";
  std::string log = root / "client.log";
  std::unique_ptr<Process> launcher;

  SampleClient(const PrivateSessionBus& bus, const VirtualDisplay& display) {
    namespace fs = std::filesystem;
    std::string samples = binDir() + "/../samples";
    fs::create_directories(home + "/Applications");
    fs::copy(samples + "/Zephrane.app", home + "/Applications/Zephrane.app",
             fs::copy_options::recursive);
    fs::copy(samples + "/Sample.app", client, fs::copy_options::recursive);
    std::string executable = client + "/Contents/MacOS/Sample";
    launcher = std::make_unique<Process>(
        executable, std::vector<std::string>{executable},
        std::vector<std::string>{"HOME=" + home, bus.environmentEntry(),
                                 "DISPLAY=" + display.name(), "GDK_BACKEND=x11",
                                 "SAMPLECLIENT_LOG=" + log, "GTK_A11Y=none", "PATH=/usr/bin:/bin"});
  }
  ~SampleClient() {
    launcher->signal(SIGTERM);
    launcher->wait(kPatience);
  }
  size_t count(const std::string& report) const {
    std::string text = exists(log) ? readFile(log) : "";
    size_t n = 0;
    for (size_t at = 0; (at = text.find(report, at)) != std::string::npos; ++at) ++n;
    return n;
  }
  /// How many times its window was shown: at its start, then at each activation.
  size_t shown() const { return count("the window shows: "); }
  /// How many runtimes started.
  size_t starts() const { return count(") started with: "); }
};

/// xfce4-notifyd, the real notification daemon, on `bus` and `display`, with
/// a home of its own; ready (owning org.freedesktop.Notifications) once made.
class XfceNotificationDaemon {
 public:
  static constexpr const char* kProgram = "/usr/lib/x86_64-linux-gnu/xfce4/notifyd/xfce4-notifyd";
  static bool installed() { return access(kProgram, X_OK) == 0; }

  XfceNotificationDaemon(const PrivateSessionBus& bus, const VirtualDisplay& display)
      : process_(kProgram, {"xfce4-notifyd"},
                 {bus.environmentEntry(), "DISPLAY=" + display.name(), "HOME=" + home_.path(),
                  "XDG_CONFIG_HOME=" + home_ / "config", "PATH=/usr/bin:/bin"}) {
    RunResult owned =
        run("/usr/bin/gdbus",
            {"gdbus", "wait", "--session", "--timeout", "20", "org.freedesktop.Notifications"},
            environmentWith({bus.environmentEntry()}));
    if (owned.exitStatus != 0 || process_.hasEnded()) {
      throw std::runtime_error("xfce4-notifyd did not start: " + process_.errSoFar());
    }
  }
  ~XfceNotificationDaemon() {
    process_.signal(SIGTERM);
    process_.wait();
  }

 private:
  TempDir home_;
  Process process_;
};

}  // namespace

// The real daemons: the relayed bubble's default action, invoked as a person
// would, reaches the running client as Activate on its bundle identifier's
// name, and no second runtime starts.
TEST(NotificationClicks, DunstsDefaultActionActivatesTheRunningClient) {
  if (!NotificationDaemon::installed() || !VirtualDisplay::toolsInstalled()) {
    GTEST_SKIP() << "dunst or Xvfb is not installed (scripts/setup --tests installs them)";
  }
  VirtualDisplay display;
  ASSERT_TRUE(display.running());
  PrivateSessionBus bus;
  NotificationDaemon dunst(bus, display, "full");
  SampleClient client(bus, display);
  ASSERT_TRUE(eventually([&] { return client.shown() == 1; }, kPatience))
      << client.launcher->errSoFar();
  ASSERT_EQ(postNotification(bus, {variantString(R"({"title":"Build done","body":"3 files"})")})
                .exitStatus,
            0);
  ASSERT_TRUE(eventually([&] { return !dunst.shown().empty(); }, kPatience))
      << client.launcher->errSoFar() << dunst.errSoFar();

  // What the user's dunstrc binds to a click (mouse_left_click = do_action),
  // the context menu and `dunstctl action 0` all invoke the default action.
  RunResult invoked = run("/usr/bin/dunstctl", {"dunstctl", "action", "0"},
                          environmentWith({bus.environmentEntry()}));
  ASSERT_EQ(invoked.exitStatus, 0) << invoked.err;
  ASSERT_TRUE(eventually([&] { return client.shown() == 2; }, kPatience))
      << client.launcher->errSoFar() << readFile(client.log);
  EXPECT_EQ(client.starts(), 1u) << "a second runtime started";
  EXPECT_EQ(client.launcher->errSoFar(), "");
}

TEST(NotificationClicks, XfceNotifydsDefaultButtonActivatesTheRunningClient) {
  if (!XfceNotificationDaemon::installed() || !VirtualDisplay::toolsInstalled()) {
    GTEST_SKIP() << "xfce4-notifyd or Xvfb is not installed (scripts/setup --tests installs them)";
  }
  VirtualDisplay display;
  ASSERT_TRUE(display.running());
  PrivateSessionBus bus;
  XfceNotificationDaemon daemon(bus, display);
  SampleClient client(bus, display);
  ASSERT_TRUE(eventually([&] { return client.shown() == 1; }, kPatience))
      << client.launcher->errSoFar();
  ASSERT_EQ(postNotification(bus, {variantString(R"({"title":"Build done","body":"3 files"})")})
                .exitStatus,
            0);
  std::string bubble = display.waitForWindow("xfce4-notifyd");
  ASSERT_NE(bubble, "") << client.launcher->errSoFar();

  // The bubble draws the default action as one button, labelled with the
  // client's name, along its bottom; a click on the body does nothing.
  auto clickAt = [&](double x, int fromBottom) {
    RunResult shell = display.xdotool({"getwindowgeometry", "--shell", bubble});
    auto value = [&](const std::string& key) {
      auto at = shell.out.find(key + "=");
      return at == std::string::npos ? 0 : std::atoi(shell.out.c_str() + at + key.size() + 1);
    };
    display.xdotool({"mousemove", "--window", bubble,
                     std::to_string(static_cast<int>(value("WIDTH") * x)),
                     std::to_string(value("HEIGHT") - fromBottom), "click", "1"});
  };
  ASSERT_TRUE(eventually(
      [&] {
        clickAt(0.5, 31);
        return eventually([&] { return client.shown() == 2; }, 2s);
      },
      kPatience))
      << client.launcher->errSoFar();
  EXPECT_EQ(client.starts(), 1u) << "a second runtime started";
  EXPECT_EQ(client.launcher->errSoFar(), "");
}
