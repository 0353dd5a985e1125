// The relay against a real notification daemon: dunst on a private session
// bus under Xvfb shows what a launcher relays, under the client's name and
// with its icon, with the body shown literally whether or not dunst reads it
// as markup.
#include <glib.h>
#include <gtest/gtest.h>
#include <pango/pango.h>
#include <signal.h>

#include <filesystem>

#include "tests/support/bundles.h"
#include "tests/support/notification_daemon.h"

using namespace test_support;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

std::string variantString(const std::string& text) {
  gchar* printed = g_variant_print(g_variant_new_string(text.c_str()), FALSE);
  std::string result(printed);
  g_free(printed);
  return result;
}

std::string markupEscaped(const std::string& text) {
  gchar* escaped = g_markup_escape_text(text.c_str(), -1);
  std::string result(escaped);
  g_free(escaped);
  return result;
}

// The text that Pango draws for `markup`, as dunst hands it a markup body.
std::string drawnText(const std::string& markup) {
  char* plain = nullptr;
  GError* error = nullptr;
  if (!pango_parse_markup(markup.c_str(), -1, 0, nullptr, &plain, nullptr, &error)) {
    std::string message = error->message;
    g_error_free(error);
    return "(not markup: " + message + ")";
  }
  std::string result(plain);
  g_free(plain);
  return result;
}

// A PNG of one pixel.
const std::string kPNG(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00"
    "\x00\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78"
    "\xda\x63\x50\x48\x38\xf0\x1f\x00\x04\x24\x02\x40\x35\xf9\x73\xd6\x00\x00\x00\x00\x49"
    "\x45\x4e\x44\xae\x42\x60\x82",
    70);

}  // namespace

TEST(NotificationDaemon, DunstShowsTheRelayedNotificationExactly) {
  if (!NotificationDaemon::installed() || !VirtualDisplay::toolsInstalled()) {
    GTEST_SKIP() << "dunst or Xvfb is not installed (scripts/setup installs them)";
  }
  const std::string title = "Build done & 'ok'";
  const std::string body = "<b>3</b> files & 2 < 5 > 1";
  // The client's icon reaches dunst as the bundle's file, or as a theme
  // name when the registration installed it into the user's hicolor theme.
  struct Case {
    std::string markup;
    std::string received;  // the body as dunst received it
    bool drawnAsMarkup;
    bool iconInTheme;
  } cases[] = {
      {"full", markupEscaped(body), true, false},
      {"no", body, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("markup = " + c.markup);
    LauncherWorld world;
    writeInfoPlist(world.client,
                   {{"CFBundleIdentifier", common::PlistValue{std::string("com.example.client")}},
                    {"CFBundleExecutable", common::PlistValue{std::string("Example")}},
                    {"CFBundleDisplayName", common::PlistValue{std::string("Example Client")}},
                    {"CFBundleIconFile", common::PlistValue{std::string("AppIcon")}}});
    std::string bundleIcon = world.client + "/Contents/Resources/AppIcon.png";
    writeFile(bundleIcon, kPNG);
    std::string themeApps = world.home + "/.local/share/icons/hicolor/48x48/apps";
    std::string themeIcon = themeApps + "/com.example.client.png";
    if (c.iconInTheme) writeFile(themeIcon, kPNG);

    VirtualDisplay display;
    ASSERT_TRUE(display.running());
    PrivateSessionBus bus;
    // dunst finds theme names in the folder that it is given.
    NotificationDaemon dunst(bus, display, c.markup, themeApps);
    RunResult capabilities =
        run("/usr/bin/gdbus",
            {"gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications",
             "--object-path", "/org/freedesktop/Notifications", "--method",
             "org.freedesktop.Notifications.GetCapabilities"},
            environmentWith({bus.environmentEntry()}));
    EXPECT_EQ(capabilities.out.find("'body-markup'") != std::string::npos, c.drawnAsMarkup)
        << capabilities.out;
    Process launcher(world.clientExecutable, {world.clientExecutable, "--wait"},
                     world.environment({bus.environmentEntry()}));
    ASSERT_TRUE(eventually([&] { return world.runs().size() == 1; }, 20s)) << launcher.errSoFar();

    json payload{{"title", title}, {"body", body}};
    ASSERT_EQ(postNotification(bus, {variantString(payload.dump())}).exitStatus, 0);
    EXPECT_TRUE(eventually([&] { return !dunst.shown().empty(); }, 20s))
        << launcher.errSoFar() << dunst.errSoFar();

    std::vector<json> expected{{{"DUNST_APP_NAME", "Example Client"},
                                {"DUNST_SUMMARY", title},
                                {"DUNST_BODY", c.received},
                                {"DUNST_DESKTOP_ENTRY", "com.example.client"},
                                {"DUNST_URGENCY", "NORMAL"},
                                {"DUNST_ICON_PATH", c.iconInTheme ? themeIcon : bundleIcon}}};
    EXPECT_EQ(dunst.shown(), expected);
    if (c.drawnAsMarkup) {
      EXPECT_EQ(drawnText(c.received), body);
    }

    kill(world.runs()[0].pid, SIGTERM);
    RunResult ended = launcher.wait(20s);
    EXPECT_EQ(ended.exitStatus, 0);
    EXPECT_EQ(ended.err, "");
  }
}

// A client that bundle-register has registered: its icon is in the user's
// theme, and dunst, configured as it is installed, shows it, as the
// notification names the icon's file.
TEST(NotificationDaemon, DunstAsInstalledShowsARegisteredClientsIcon) {
  if (!NotificationDaemon::installed() || !VirtualDisplay::toolsInstalled()) {
    GTEST_SKIP() << "dunst or Xvfb is not installed (scripts/setup installs them)";
  }
  LauncherWorld world;
  writeInfoPlist(world.client,
                 {{"CFBundleIdentifier", common::PlistValue{std::string("com.example.client")}},
                  {"CFBundleExecutable", common::PlistValue{std::string("Example")}},
                  {"CFBundleDisplayName", common::PlistValue{std::string("Example Client")}},
                  {"CFBundleIconFile", common::PlistValue{std::string("AppIcon")}}});
  writeFile(world.client + "/Contents/Resources/AppIcon.png", kPNG);
  RunResult registered =
      run(binDir() + "/bundle-register", {"bundle-register", world.client}, world.environment());
  ASSERT_EQ(registered.exitStatus, 0) << registered.err;
  const std::string installed =
      world.home + "/.local/share/icons/hicolor/16x16/apps/com.example.client.png";
  ASSERT_TRUE(std::filesystem::is_regular_file(installed));

  VirtualDisplay display;
  ASSERT_TRUE(display.running());
  PrivateSessionBus bus;
  NotificationDaemon dunst(bus, display);
  Process launcher(world.clientExecutable, {world.clientExecutable, "--wait"},
                   world.environment({bus.environmentEntry()}));
  ASSERT_TRUE(eventually([&] { return world.runs().size() == 1; }, 20s)) << launcher.errSoFar();
  json payload{{"title", "Build done"}, {"body", "3 files"}};
  ASSERT_EQ(postNotification(bus, {variantString(payload.dump())}).exitStatus, 0);
  ASSERT_TRUE(eventually([&] { return !dunst.shown().empty(); }, 20s))
      << launcher.errSoFar() << dunst.errSoFar();
  json shown = dunst.shown().front();
  EXPECT_EQ(shown["DUNST_APP_NAME"], "Example Client");
  EXPECT_EQ(shown["DUNST_DESKTOP_ENTRY"], "com.example.client");
  EXPECT_EQ(shown["DUNST_ICON_PATH"], installed);

  kill(world.runs()[0].pid, SIGTERM);
  EXPECT_EQ(launcher.wait(20s).exitStatus, 0);
}
