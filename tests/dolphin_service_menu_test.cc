// Dolphin's service menu as bundle-register writes it, loaded with KDE's own
// service-menu code: KIO's KFileItemActions, which Dolphin asks for the
// actions of its context menus (tests/fixtures/kde_service_menu_actions.cc).
// It must offer "Open in <App>" on a folder, on a file and on the background
// of a folder (Dolphin then asks with the shown folder as the only item), and
// choosing it must open that item in the client through its scheme.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/extension_world.h"
#include "tests/support/registry_world.h"
#include "tests/support/session_bus.h"

using namespace test_support;

namespace {

#if defined(KDE_SERVICE_MENU_ACTIONS)
constexpr char kActionsProgram[] = KDE_SERVICE_MENU_ACTIONS;
#else
constexpr char kActionsProgram[] = "";
#endif

/// A registered recording client with an extension, and a private bus on
/// which the extension is activatable.
struct ServiceMenuWorld {
  RegistryWorld world;
  std::string client = world.root / "Sample.app";
  std::string recorder = client + "/Contents/MacOS/Client";
  std::string folder = world.home + "/Work & Play";
  std::string serviceMenu =
      world.dataHome + "/kio/servicemenus/fernwatch-com.example.sample.FinderSync.desktop";
  std::vector<std::string> environment =
      world.environment({"XDG_CACHE_HOME=" + world.root / "cache", "QT_QPA_PLATFORM=offscreen"});
  std::unique_ptr<PrivateSessionBus> bus;

  ServiceMenuWorld() {
    writeSampleClientWithExtension(client);
    makeDirectories(folder + "/sub");
    writeFile(folder + "/notes \"1\".txt", "text\n");
    makeDirectories(world.root / "run");
    chmod((world.root / "run").c_str(), 0700);
    environment.push_back("XDG_RUNTIME_DIR=" + world.root / "run");
    for (auto& entry : environment) {
      // KDE's code needs the system's MIME database.
      if (entry.starts_with("XDG_DATA_DIRS=")) entry += ":/usr/share";
    }
    bus = std::make_unique<PrivateSessionBus>(world.dataHome + "/dbus-1/services", environment);
    environment.push_back(bus->environmentEntry());
  }

  /// Registers the client. KDE trusts a desktop file owned by root whatever
  /// its mode: a test run as root gives the service menu to another user, as
  /// a user's own file is.
  void registerClient() {
    RunResult registered = world.bundleRegister({client});
    ASSERT_EQ(registered.exitStatus, 0) << registered.err;
    if (geteuid() == 0) {
      ASSERT_EQ(chown(serviceMenu.c_str(), 65534, -1), 0);
    }
  }

  /// The actions KDE offers on `path`, one text a line; with `trigger`, the
  /// one of that text is chosen and the run waits for the client's record.
  RunResult actionsOn(const std::string& path, const std::string& trigger = "") const {
    std::vector<std::string> argv{"kde_service_menu_actions", path};
    if (!trigger.empty()) {
      argv.insert(argv.end(), {"--trigger", trigger, "--wait-for", recorder + ".record"});
    }
    return run(kActionsProgram, argv, environment, std::chrono::seconds(60));
  }
};

bool offers(const RunResult& listed, const std::string& text) {
  auto lines = linesOf(listed.out);
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return line == text || line.ends_with("/" + text);
  });
}

std::string whySkipped() {
  if (std::string(kActionsProgram).empty()) {
    return "KDE's KIO development files (libkf5kio-dev) are not installed";
  }
  return "";
}

}  // namespace

TEST(DolphinServiceMenu, KDEOffersTheEntryOnAFolderAFileAndTheBackgroundAndItOpensTheItem) {
  if (std::string skip = whySkipped(); !skip.empty()) GTEST_SKIP() << skip;
  ServiceMenuWorld desktop;
  ASSERT_NO_FATAL_FAILURE(desktop.registerClient());
  struct Case {
    const char* name;
    std::string item;
  } cases[] = {
      {"folder", desktop.folder + "/sub"},
      {"file", desktop.folder + "/notes \"1\".txt"},
      {"background", desktop.folder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(desktop.recorder + ".record");
    RunResult chosen = desktop.actionsOn(c.item, "Open in Sample");
    ASSERT_EQ(chosen.exitStatus, 0) << chosen.out << chosen.err << readFile(desktop.serviceMenu);
    EXPECT_TRUE(offers(chosen, "Open in Sample")) << chosen.out;
    EXPECT_TRUE(eventually([&] { return recordedArguments(desktop.recorder).size() == 1; }));
    EXPECT_EQ(recordedArguments(desktop.recorder),
              std::vector<std::vector<std::string>>{{expectedOpenURL("fwtest", c.item)}});
  }
}

// KDE Frameworks 5.103 offers a service menu of the user's that is not
// executable, but refuses to run it.
TEST(DolphinServiceMenu, KDERefusesToRunTheServiceMenuWhenItIsNotExecutable) {
  if (std::string skip = whySkipped(); !skip.empty()) GTEST_SKIP() << skip;
  ServiceMenuWorld desktop;
  ASSERT_NO_FATAL_FAILURE(desktop.registerClient());
  ASSERT_EQ(chmod(desktop.serviceMenu.c_str(), 0644), 0);
  RunResult chosen = desktop.actionsOn(desktop.folder, "Open in Sample");
  EXPECT_EQ(chosen.exitStatus, 5) << chosen.out << chosen.err;
  EXPECT_NE(chosen.out.find("window: You are not authorized to execute this file."),
            std::string::npos)
      << chosen.out;
  EXPECT_FALSE(exists(desktop.recorder + ".record"));
}
