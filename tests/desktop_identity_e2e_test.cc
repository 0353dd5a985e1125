// The client as a real GNOME Shell 43 sees it (headless, Wayland, Xwayland
// on demand), with the real launcher, the real bundle-register and the
// sample runtime: which application the shell ties the runtime's windows
// to, what a launch hands over, what a second open and a restart do, and
// under which application the relayed notification is filed. One shell for
// all the rows: each row ends the client it started.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <regex>

#include "tests/support/gnome_shell.h"

using namespace test_support;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

constexpr const char* kIdentifier = "com.example.sample";
constexpr const char* kEntry = "com.example.sample.desktop";

// The registered sample client on the shell's desktop.
struct Desktop {
  TempDir root;
  std::string client = canonical(root.path()) + "/Sample.app";
  std::string launcher = client + "/Contents/MacOS/Sample";
  std::string log = root / "client.log";  // SAMPLECLIENT_LOG: the runtime's reports
  std::string runtime;                    // the factory's Varnhold
  std::unique_ptr<GnomeShell> shell;

  Desktop() {
    std::string samples = binDir() + "/../samples";
    fs::copy(samples + "/Sample.app", client, fs::copy_options::recursive);
    shell = std::make_unique<GnomeShell>(
        [&](const std::vector<std::string>& env) {
          // Registered before the shell starts: a running shell reads a new
          // entry only seconds after it is written.
          runtime = installSampleFactory(samples, client, env);
        },
        std::vector<std::string>{"SAMPLECLIENT_LOG=" + log});
  }

  static std::string canonical(const std::string& path) { return fs::canonical(path).string(); }

  std::vector<pid_t> launchers() const { return processesOf(launcher); }
  std::vector<pid_t> runtimes() const { return processesOf(runtime); }

  // The one window, tied to the client's entry, of a runtime other than
  // `previous`: its runtime's pid; none when there is not exactly that.
  std::optional<pid_t> tiedWindow(pid_t previous = 0) const {
    auto windows = shell->windows();
    auto inside = shell->windowsInside();
    if (windows.size() != 1 || inside.size() != 1) return std::nullopt;
    if (windows[0].app != kEntry || windows[0].wmClass != kIdentifier) return std::nullopt;
    pid_t pid = static_cast<pid_t>(std::stol(inside[0]));
    if (pid == previous) return std::nullopt;
    return pid;
  }

  // Ends every launcher of the client (the launcher passes SIGTERM on to its
  // runtime) and waits until no window is left.
  void endClient() const {
    for (pid_t pid : launchers()) (void)kill(pid, SIGTERM);
    EXPECT_TRUE(eventually([&] { return launchers().empty() && shell->windows().empty(); }))
        << "the client did not end: " << testing::PrintToString(shell->windowsInside())
        << testing::PrintToString(runtimes()) << reports();
    shell->clearTray();
    (void)shell->takeRecord();
    fs::remove(log);
  }

  std::string reports() const { return exists(log) ? readFile(log) : ""; }
};

// The startup id each runtime reported, by its pid, in the order they started.
std::vector<std::pair<pid_t, std::string>> handedStartupIds(const std::string& reports) {
  std::vector<std::pair<pid_t, std::string>> ids;
  std::regex started(
      R"(Varnhold \(pid ([0-9]+)\) started with:.*\n.*\n  the launch's startup id: (.*)\n)");
  for (std::sregex_iterator it(reports.begin(), reports.end(), started), end; it != end; ++it) {
    ids.emplace_back(std::stoi((*it)[1]), (*it)[2]);
  }
  return ids;
}

std::string openURL(const std::string& folder) {
  std::unique_ptr<char, decltype(&g_free)> escaped(
      g_uri_escape_string(folder.c_str(), "!$'()*,:@/?", FALSE), g_free);
  return std::string("sampleclient://open?arg=") + escaped.get();
}

class GnomeShellRows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (GnomeShell::unavailable()) return;
    desktop = new Desktop();
  }
  static void TearDownTestSuite() {
    delete desktop;
    desktop = nullptr;
  }
  void SetUp() override {
    if (auto why = GnomeShell::unavailable()) GTEST_SKIP() << *why;
    ASSERT_NE(desktop, nullptr);
  }
  void TearDown() override {
    if (desktop) desktop->endClient();
  }
  static Desktop* desktop;
};
Desktop* GnomeShellRows::desktop = nullptr;

}  // namespace

TEST_F(GnomeShellRows, AnAppGridLaunchIsTiedToTheEntryAndHandsOnTheStartupId) {
  const Desktop& d = *desktop;
  ASSERT_TRUE(d.shell->activate(kEntry));
  std::optional<pid_t> runtime;
  ASSERT_TRUE(eventually([&] { return (runtime = d.tiedWindow()).has_value(); }, 20s))
      << testing::PrintToString(d.shell->windowsInside()) << d.reports();
  ASSERT_TRUE(eventually([&] { return !handedStartupIds(d.reports()).empty(); })) << d.reports();
  auto ids = handedStartupIds(d.reports());
  ASSERT_EQ(ids.size(), 1u) << d.reports();
  EXPECT_EQ(ids[0].first, *runtime);
  EXPECT_TRUE(ids[0].second.starts_with("gnome-shell/Sample Client/")) << ids[0].second;
  // The shell's startup sequence for that id completes once the window maps.
  std::vector<std::string> record;
  ASSERT_TRUE(eventually([&] {
    auto more = d.shell->takeRecord();
    record.insert(record.end(), more.begin(), more.end());
    return std::find(record.begin(), record.end(), "sequence " + ids[0].second + " completed") !=
           record.end();
  })) << testing::PrintToString(record);
  auto window = std::find(record.begin(), record.end(),
                          "window " + std::to_string(*runtime) + " " + kIdentifier);
  auto completed =
      std::find(record.begin(), record.end(), "sequence " + ids[0].second + " completed");
  EXPECT_LT(window, completed) << testing::PrintToString(record);
}

TEST_F(GnomeShellRows, AGioOpenWhileItRunsReachesItsOneWindow) {
  const Desktop& d = *desktop;
  ASSERT_TRUE(d.shell->activate(kEntry));
  std::optional<pid_t> runtime;
  ASSERT_TRUE(eventually([&] { return (runtime = d.tiedWindow()).has_value(); }, 20s));
  std::string folder = d.root / "R&D notes";
  makeDirectories(folder);
  std::string url = openURL(folder);

  // Through a subreaper, so that the second launcher gio starts ends as its child.
  RunResult opened =
      run(fixturePath("reaping_start"), {"reaping_start", "/usr/bin/gio", "open", url},
          d.shell->environment(), 30s);
  EXPECT_EQ(opened.exitStatus, 0) << opened.err;
  EXPECT_NE(opened.out.find("Sample ended with status 0\n"), std::string::npos) << opened.out;
  EXPECT_TRUE(eventually([&] {
    return d.reports().find("  the window shows: " + folder + "\n") != std::string::npos;
  })) << d.reports();
  EXPECT_NE(d.reports().find("was handed by a second start: --bundle-path=" + d.client + " " + url),
            std::string::npos)
      << d.reports();
  EXPECT_EQ(d.tiedWindow(), runtime) << "one window, the first runtime's";
  EXPECT_EQ(d.runtimes().size(), 1u);
}

TEST_F(GnomeShellRows, EachRestartIsANewLaunchTiedToTheEntryAgain) {
  const Desktop& d = *desktop;
  ASSERT_TRUE(d.shell->activate(kEntry));
  std::optional<pid_t> runtime;
  ASSERT_TRUE(eventually([&] { return (runtime = d.tiedWindow()).has_value(); }, 20s));
  constexpr int kRestarts = 20;
  for (int i = 0; i < kRestarts; ++i) {
    SCOPED_TRACE("restart " + std::to_string(i + 1));
    std::vector<pid_t> launchers = d.launchers();
    ASSERT_EQ(launchers.size(), 1u);
    ASSERT_EQ(kill(launchers[0], SIGUSR1), 0);
    pid_t previous = *runtime;
    ASSERT_TRUE(eventually(
        [&] {
          return (runtime = d.tiedWindow(previous)).has_value() && d.runtimes().size() == 1 &&
                 d.launchers().size() == 1;
        },
        20s))
        << testing::PrintToString(d.shell->windowsInside()) << d.reports();
  }
  ASSERT_TRUE(eventually([&] { return handedStartupIds(d.reports()).size() == kRestarts + 1; }))
      << d.reports();
  auto ids = handedStartupIds(d.reports());
  EXPECT_TRUE(ids[0].second.starts_with("gnome-shell/")) << ids[0].second;
  for (size_t i = 1; i < ids.size(); ++i) {
    EXPECT_EQ(ids[i].second, "(none)") << "restart " << i << " was handed a used startup id";
  }
  EXPECT_EQ(ids.back().first, *runtime);
}

TEST_F(GnomeShellRows, AnX11RuntimeHasTheIdentityAsItsClassAndIsTiedToTheEntry) {
  const Desktop& d = *desktop;
  Process launcher(d.launcher, {d.launcher}, d.shell->x11Environment());
  ASSERT_TRUE(eventually([&] { return d.tiedWindow().has_value(); }, 20s))
      << testing::PrintToString(d.shell->windowsInside()) << launcher.errSoFar();
  auto windows = d.shell->windows();
  EXPECT_TRUE(windows[0].x11);
  auto inside = d.shell->windowsInside();
  ASSERT_EQ(inside.size(), 1u);
  // "<pid> <class> <instance> <app>": WM_CLASS is the identity, class and instance.
  EXPECT_NE(inside[0].find(std::string(" ") + kIdentifier + " " + kIdentifier + " " + kEntry),
            std::string::npos)
      << inside[0];
  launcher.signal(SIGTERM);
  RunResult ended = launcher.wait(10s);
  EXPECT_EQ(ended.exitStatus, 0) << ended.err;
}

TEST_F(GnomeShellRows, TheRelayedNotificationIsFiledUnderTheClient) {
  const Desktop& d = *desktop;
  std::string folder = d.shell->home() + "/Work";
  makeDirectories(folder);
  RunResult opened = run("/usr/bin/gio", {"gio", "open", openURL(folder)}, d.shell->environment());
  ASSERT_EQ(opened.exitStatus, 0) << opened.err;
  // Each source of the tray: its title, the application the shell filed
  // it under, and its notifications' titles.
  std::string sources =
      "Main.messageTray.getSources().map(s => [s.title, s.app?.get_id() ?? '', "
      "s.notifications.map(n => n.title).join(',')].join('|')).join('\\n')";
  std::optional<std::string> tray;
  EXPECT_TRUE(eventually(
      [&] {
        tray = d.shell->eval(sources);
        return tray &&
               tray->find("Sample Client|com.example.sample.desktop|Sample Client opened ~/Work") !=
                   std::string::npos;
      },
      20s))
      << tray.value_or("(no answer)");
}

TEST_F(GnomeShellRows, ActivateOnItsBusNamePresentsItsOneWindow) {
  const Desktop& d = *desktop;
  ASSERT_TRUE(d.shell->activate(kEntry));
  std::optional<pid_t> runtime;
  ASSERT_TRUE(eventually([&] { return (runtime = d.tiedWindow()).has_value(); }, 20s));
  auto shown = [&] {
    std::string reports = d.reports();
    size_t count = 0;
    for (size_t at = 0; (at = reports.find("the window shows: ", at)) != std::string::npos; ++at) {
      ++count;
    }
    return count;
  };
  ASSERT_TRUE(eventually([&] { return shown() == 1; })) << d.reports();
  // What a click on the client's notification is to do: the application's
  // Activate on its bus name, the bundle identifier.
  RunResult activated =
      run("/usr/bin/gdbus",
          {"gdbus", "call", "--session", "--dest", kIdentifier, "--object-path",
           "/com/example/sample", "--method", "org.freedesktop.Application.Activate", "{}"},
          d.shell->environment());
  EXPECT_EQ(activated.exitStatus, 0) << activated.err;
  EXPECT_TRUE(eventually([&] { return shown() == 2; })) << d.reports();
  EXPECT_EQ(d.tiedWindow(), runtime);
}
