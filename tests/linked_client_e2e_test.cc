// A client whose two executables are symbolic links to the built programs,
// as the recipe with links makes it: every value the launcher and the
// extension take from their bundle comes from the path they were started by,
// not from the file the link names.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "common/extension_protocol.h"
#include "tests/support/extension_world.h"
#include "tests/support/session_bus.h"

using namespace test_support;
using common::PlistArray;
using common::PlistDict;
using common::PlistValue;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr auto kPatience = 20s;
const std::string kIdentifier = "com.example.linked";
const std::string kScheme = "linkedtest";

PlistValue text(const std::string& s) { return PlistValue{s}; }

PlistValue urlTypes() {
  return PlistValue{PlistArray{
      PlistValue{PlistDict{{"CFBundleURLSchemes", PlistValue{PlistArray{text(kScheme)}}}}}}};
}

void linkInPlaceOf(const std::string& link, const std::string& target) {
  makeDirectories(link.substr(0, link.rfind('/')));
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
}

/// The client, the factory beside it in the home folder, registered with
/// the real bundle-register in private XDG folders.
struct LinkedClient {
  TempDir root;
  std::string home = root / "home";
  std::string varnhold = home + "/Applications/Zephrane.app/Contents/Resources/Varnhold";
  std::string client = root / "Linked.app";
  std::string executable = client + "/Contents/MacOS/Linked";
  std::string appex = client + "/Contents/PlugIns/FinderSync.appex";
  std::string extension = appex + "/Contents/MacOS/Fernwatch";
  std::string dataHome = root / "xdg/data";
  std::string configHome = root / "xdg/config";

  LinkedClient() {
    linkInPlaceOf(executable, binDir() + "/Brackwell");
    linkInPlaceOf(extension, binDir() + "/Fernwatch");
    writeInfoPlist(client, {{"CFBundleExecutable", text("Linked")},
                            {"CFBundleDisplayName", text("Linked Client")},
                            {"CFBundleIdentifier", text(kIdentifier)},
                            {"CFBundleIconFile", text("linked.svg")},
                            {"CFBundleURLTypes", urlTypes()}});
    writeFile(client + "/Contents/Resources/linked.svg",
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"/>\n");
    writeInfoPlist(appex, {{"CFBundleIdentifier", text(kIdentifier + ".FinderSync")},
                           {"AppDisplayName", text("Linked")},
                           {"CFBundleURLTypes", urlTypes()}});
    writeInfoPlist(home + "/Applications/Zephrane.app",
                   {{"CFBundleIdentifier", text("com.dulmex.Zephrane")}});
    copyExecutable(fixturePath("varnhold_recorder"), varnhold);
    makeDirectories(dataHome);
    makeDirectories(configHome);
    makeDirectories(root / "xdg/system");
  }
  std::vector<std::string> environment() const {
    return {"HOME=" + home, "PATH=/usr/bin:/bin", "XDG_DATA_HOME=" + dataHome,
            "XDG_CONFIG_HOME=" + configHome, "XDG_DATA_DIRS=" + (root / "xdg/system")};
  }
  std::vector<VarnholdRun> runs() const { return readVarnholdRuns(varnhold); }
  void endEveryVarnhold() const {
    for (const auto& run : runs()) kill(run.pid, SIGKILL);
  }
};

}  // namespace

TEST(LinkedClient, StartsRelaysRestartsAndItsExtensionOpensAFolderThroughTheScheme) {
  LinkedClient world;
  auto registered =
      run(binDir() + "/bundle-register", {"bundle-register", world.client}, world.environment());
  ASSERT_EQ(registered.exitStatus, 0) << registered.err;

  PrivateSessionBus bus(world.dataHome + "/dbus-1/services", world.environment());
  NotificationService service(bus);
  auto environment = world.environment();
  environment.push_back(bus.environmentEntry());

  // The child gets the bundle the link lies in.
  Process launcher(world.executable, {world.executable, "--wait"}, environment);
  ASSERT_TRUE(eventually([&] { return world.runs().size() == 1; }, kPatience))
      << launcher.errSoFar();
  EXPECT_EQ(world.runs()[0].argv,
            (std::vector<std::string>{world.varnhold, "--bundle-path=" + world.client, "--wait"}));
  EXPECT_EQ(world.runs()[0].env.back(), "__CFBundleIdentifier=" + kIdentifier);

  // A relayed notification goes out under the client's own name and icon.
  ASSERT_EQ(postNotification(bus, {"'{\"title\":\"T\",\"body\":\"B\"}'"}).exitStatus, 0);
  ASSERT_TRUE(eventually([&] { return !service.calls().empty(); }, kPatience));
  json call = service.calls()[0];
  EXPECT_EQ(call["app_name"], "Linked Client");
  // The icon the registration installed, by its absolute path.
  std::string icon = world.dataHome + "/icons/hicolor/scalable/apps/" + kIdentifier + ".svg";
  EXPECT_EQ(call["app_icon"], icon);
  EXPECT_TRUE(exists(icon));
  EXPECT_EQ(call["hints"]["desktop-entry"], "'" + kIdentifier + "'");

  // A restart opens the bundle again, through the link.
  pid_t first = world.runs()[0].pid;
  launcher.signal(SIGUSR1);
  EXPECT_EQ(launcher.wait(kPatience).exitStatus, 0);
  ASSERT_TRUE(eventually([&] { return world.runs().size() == 2; }, kPatience));
  EXPECT_NE(world.runs()[1].pid, first);
  EXPECT_EQ(world.runs()[1].argv,
            (std::vector<std::string>{world.varnhold, "--bundle-path=" + world.client}));

  // The extension, started by the bus through its link, answers under its
  // own bundle's name, and "Open Folder in Linked" reaches the client by its scheme.
  GDBusConnection* connection = bus.connect();
  auto call_ = [&](const char* method, GVariant* parameters, const char* replyType) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection, (kIdentifier + ".FinderSync").c_str(), common::extension_protocol::kObjectPath,
        common::extension_protocol::kInterface, method, parameters, G_VARIANT_TYPE(replyType),
        G_DBUS_CALL_FLAGS_NONE, 20000, nullptr, &error);
    std::string failure = error ? error->message : "";
    if (error) g_error_free(error);
    EXPECT_TRUE(reply) << method << ": " << failure << "\n" << bus.errSoFar();
    return reply;
  };
  GVariant* toolbar = call_("ToolbarItem", nullptr, "(sss)");
  ASSERT_TRUE(toolbar);
  const gchar* name = nullptr;
  g_variant_get(toolbar, "(&sss)", &name, nullptr, nullptr);
  EXPECT_STREQ(name, "Linked");
  g_variant_unref(toolbar);

  const std::string folder = world.root / "a folder";
  makeDirectories(folder);
  GVariantBuilder none;
  g_variant_builder_init(&none, G_VARIANT_TYPE("aay"));
  GVariant* chosen =
      call_("Choose",
            g_variant_new("(uu@ay@aay)", 1u, 0u, g_variant_new_bytestring(folder.c_str()),
                          g_variant_builder_end(&none)),
            "()");
  if (chosen) g_variant_unref(chosen);
  g_object_unref(connection);
  ASSERT_TRUE(eventually([&] { return world.runs().size() == 3; }, kPatience)) << bus.errSoFar();
  EXPECT_EQ(world.runs()[2].argv,
            (std::vector<std::string>{world.varnhold, "--bundle-path=" + world.client,
                                      expectedOpenURL(kScheme, folder)}));
  world.endEveryVarnhold();
}
