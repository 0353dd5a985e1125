// The real bundle-register's --check, repair, --prune and -u --purge in
// private XDG folders: each row damages a registered bundle the way a user,
// a menu editor or another application does, and reads what is printed and
// what is left on the disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "registration/desktop_entry.h"
#include "tests/support/bundles.h"
#include "tests/support/registry_world.h"

using namespace test_support;
using common::PlistDict;
using common::PlistValue;

namespace {

namespace fs = std::filesystem;

// The sample client with its extension (the real Fernwatch, on scheme
// fwtest), a second scheme fwmore and a 48x48 icon.
std::string sampleClient(const RegistryWorld& world, const std::string& name = "Sample.app",
                         const std::string& identifier = "com.example.sample") {
  std::string client = world.root / name;
  writeSampleClientWithExtension(client);
  // The Info.plist below names this file, and the missing-icon row deletes it again.
  writeFile(client + "/Contents/Resources/AppIcon.png", pngOfSize(48));
  PlistDict more{{"CFBundleIconFile", PlistValue{std::string("AppIcon.png")}}};
  // Written after the helper has filled the bundle, so that these two schemes and the icon key are
  // what stands in Info.plist when the bundle is registered.
  writeInfoPlist(client, clientInfo(identifier, {"fwtest", "fwmore"}, more));
  // The tests compare printed paths letter by letter, so the path is returned with its links
  // resolved, as the program prints it for these bundles.
  return canonical(client);
}

// Every run sees a GNOME desktop, so that gnome-mimeapps.list counts.
RunResult bundleRegister(const RegistryWorld& world, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& extra = {}) {
  std::vector<std::string> argv{"bundle-register"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> env = world.environment({"XDG_CURRENT_DESKTOP=GNOME"});
  // The extra variables follow the world's own; the purge test hands over its cache folder this
  // way.
  env.insert(env.end(), extra.begin(), extra.end());
  return run(binDir() + "/bundle-register", argv, env);
}

// The name comes from the extension's identifier, which is fixed here: it fits the client made by
// sampleClient with its default identifier and no other.
std::string activationFile(const RegistryWorld& world) {
  return world.dataHome + "/dbus-1/services/com.example.sample.FinderSync.service";
}

// What a menu editor does to an entry: another name, the rest as it was.
void renameEntry(const std::string& entry) {
  std::string text = readFile(entry);
  // The newline in front keeps the search to a key at the start of a line, so that GenericName=
  // would not match.
  size_t name = text.find("\nName=");
  ASSERT_NE(name, std::string::npos);
  // Searching from name + 1 steps over the newline just found; starting at name would return that
  // same newline and leave the old value in place.
  size_t end = text.find('\n', name + 1);
  // The digest line stays as it was, and so no longer fits the text: that is how the entry comes
  // to count as edited by someone else. From "A\nName=Old\nB" this makes "A\nName=Renamed by a
  // menu editor\nB".
  writeFile(entry, text.substr(0, name) + "\nName=Renamed by a menu editor" + text.substr(end));
}

// Another application, installed by the system, made the default of fwmore
// on GNOME only.
void schemeTakenOnGnome(const RegistryWorld& world) {
  // The application has to be installed as well as named in the list, because a default whose
  // desktop file is gone counts as none. The user's plain mimeapps.list is left alone, so fwmore
  // changes hands through the GNOME list.
  world.installSystemApplication("org.other.Browser", {"x-scheme-handler/fwmore"});
  writeFile(world.configHome + "/gnome-mimeapps.list",
            "[Default Applications]\nx-scheme-handler/fwmore=org.other.Browser.desktop\n");
}

// The entry as registrations before the window keys wrote it: without
// StartupNotify and StartupWMClass, sealed as ours.
void withoutWindowKeys(const std::string& entry) {
  std::string text = readFile(entry);
  // The old digest was made over the keys about to be removed, so it is cut off here together with
  // what follows it, and sealed() makes a new one below.
  text = text.substr(0, text.find("X-Brackwell-Digest="));
  for (const char* key : {"StartupNotify=", "StartupWMClass="}) {
    size_t at = text.find(std::string("\n") + key);
    ASSERT_NE(at, std::string::npos) << text;
    // Erases the key up to and including its own newline and leaves the one before it. In
    // "a\nStartupNotify=true\nb", at is 1 and the next newline is at 20, so 19 characters go from
    // position 2 and "a\nb" is left.
    text.erase(at + 1, text.find('\n', at + 1) - at);
  }
  // With a fitting digest the entry passes as our own, which is what makes --check call it out of
  // date instead of edited.
  writeFile(entry, registration::desktop::sealed(text));
}

}  // namespace

// Each row registers a sound client in a world of its own, damages it in one way and expects one
// line for it on standard output. The healthy row damages nothing and expects no line, which shows
// that the other findings come from the damage and not from the setup.
TEST(BundleCheck, EachFaultIsOneLineAndStatusOne) {
  struct Case {
    const char* name;
    std::function<void(const RegistryWorld&, const std::string& client)> damage;
    // The lines before the summary, by the world and the client's path.
    std::function<std::string(const RegistryWorld&, const std::string& client)> lines;
  } cases[] = {
      {"healthy", [](const auto&, const auto&) {}, [](const auto&, const auto&) { return ""; }},
      {"moved",
       [](const auto& world, const auto& client) { fs::rename(client, world.root / "Moved.app"); },
       [](const auto& world, const auto& client) {
         // The line begins with the old path, since that is what the entry still holds. The second
         // run below names this path too, although nothing is there any more, and has to give the
         // same answer.
         return client + ": bundle gone: still registered by " +
                world.desktopFile("com.example.sample") +
                " (bundle-register --prune or -u removes it)\n";
       }},
      {"a deleted file of ours",
       [](const auto& world, const auto&) { fs::remove(activationFile(world)); },
       [](const auto& world, const auto& client) {
         return client + ": missing: " + activationFile(world) + "\n";
       }},
      {"a menu editor's edit",
       [](const auto& world, const auto&) { renameEntry(world.desktopFile("com.example.sample")); },
       [](const auto& world, const auto& client) {
         // Status 1 is expected here although --check says the entry is kept: an edit by someone
         // else counts as a problem to report, not as one that plain registering takes back.
         return client + ": edited by someone else: " + world.desktopFile("com.example.sample") +
                " (kept; bundle-register --force writes it anew)\n";
       }},
      {"a scheme taken through gnome-mimeapps.list",
       [](const auto& world, const auto&) { schemeTakenOnGnome(world); },
       [](const auto& world, const auto& client) {
         // The other scheme, fwtest, stays with the client, so one line is expected and not two.
         return client +
                ": scheme taken: fwmore opens in org.other.Browser.desktop (the default in " +
                world.configHome + "/gnome-mimeapps.list)\n";
       }},
      {"our entry emptied",
       [](const auto& world, const auto&) {
         // An empty file holds neither our digest nor our bundle key, so nothing marks it as ours
         // any longer. It is treated like another application's entry, whose name is then empty:
         // hence "(Name=)" in the expected line.
         writeFile(world.desktopFile("com.example.sample"), "");
       },
       [](const auto& world, const auto& client) {
         return client + ": cannot be registered: " + client + ": " +
                world.desktopFile("com.example.sample") +
                " belongs to another application (Name=); it is left as it is\n";
       }},
      {"an entry registered before the window keys",
       [](const auto& world, const auto&) {
         withoutWindowKeys(world.desktopFile("com.example.sample"));
       },
       [](const auto& world, const auto& client) {
         // Both removed keys are listed with the values a registration would write now, so
         // StartupWMClass shows the client's identifier.
         return client + ": out of date: " + world.desktopFile("com.example.sample") +
                " (without StartupNotify=true, StartupWMClass=com.example.sample)\n";
       }},
      {"a missing icon",
       [](const auto&, const auto& client) {
         // This takes away the icon in the bundle, not the copy that registering put into the
         // user's theme; the finding therefore names the path in the bundle.
         fs::remove(client + "/Contents/Resources/AppIcon.png");
       },
       [](const auto&, const auto& client) {
         return client + ": icon missing: " + client + "/Contents/Resources/AppIcon.png\n";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RegistryWorld world;
    std::string client = sampleClient(world);
    RunResult registered = bundleRegister(world, {client});
    ASSERT_EQ(registered.exitStatus, 0) << registered.err;
    c.damage(world, client);
    // Worked out after the damage and before the runs, so that the expected text owes nothing to
    // what --check does.
    std::string lines = c.lines(world, client);
    // Taken after the damage, so that a difference later on can come from --check alone.
    auto before = world.snapshot();

    // Every registered bundle when none is named, and the one named.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--check"}, std::vector<std::string>{"--check", client}}) {
      RunResult checked = bundleRegister(world, arguments);
      // An empty string of lines stands for a healthy bundle and picks both the summary and,
      // below, status 0. The other rows have one line, hence "1 problem found" and status 1.
      EXPECT_EQ(checked.out, lines + (lines.empty() ? "1 bundle checked: all well\n"
                                                    : "1 bundle checked: 1 problem found\n"));
      // Findings are the result that was asked for, so they go to standard output and leave
      // standard error empty, even with status 1.
      EXPECT_EQ(checked.err, "");
      EXPECT_EQ(checked.exitStatus, lines.empty() ? 0 : 1);
      EXPECT_EQ(world.snapshot(), before) << "--check changes nothing";
    }
  }
}

// Three things are damaged at once: a file is deleted, an entry edited and a scheme taken.
// Registering again brings back the first and leaves the other two, which are choices the user may
// have made; --force then overrides the edit, but not the scheme.
TEST(BundleCheck, RepairWritesBackWhatIsMissingAndKeepsTheUsersChoices) {
  RegistryWorld world;
  std::string client = sampleClient(world);
  ASSERT_EQ(bundleRegister(world, {client}).exitStatus, 0);
  // Kept from the first registration, so that the repaired file can be compared with it as a
  // whole.
  std::string activation = readFile(activationFile(world));
  std::string entry = world.desktopFile("com.example.sample");
  fs::remove(activationFile(world));
  renameEntry(entry);
  std::string edited = readFile(entry);
  schemeTakenOnGnome(world);

  RunResult repaired = bundleRegister(world, {client});
  EXPECT_EQ(repaired.exitStatus, 0) << repaired.err;
  EXPECT_NE(repaired.err.find(entry + " was edited by someone else; it is kept as it is"),
            std::string::npos)
      << repaired.err;
  EXPECT_EQ(readFile(activationFile(world)), activation) << "the deleted file is back";
  EXPECT_EQ(readFile(entry), edited) << "the menu editor's edit is kept";
  EXPECT_EQ(readFile(world.configHome + "/gnome-mimeapps.list"),
            "[Default Applications]\nx-scheme-handler/fwmore=org.other.Browser.desktop\n");
  // Renaming the entry did not touch its scheme or command, so the scheme that was not taken still
  // opens.
  EXPECT_EQ(world.gioOpen("fwtest://x").exitStatus, 0);

  // After the repair the deleted file is no longer reported. What is left are the two kept
  // choices, the edited entry first and then the scheme, and the summary counts 2.
  RunResult checked = bundleRegister(world, {"--check", client});
  EXPECT_EQ(checked.out, client + ": edited by someone else: " + entry +
                             " (kept; bundle-register --force writes it anew)\n" + client +
                             ": scheme taken: fwmore opens in org.other.Browser.desktop (the "
                             "default in " +
                             world.configHome + "/gnome-mimeapps.list)\n" +
                             "1 bundle checked: 2 problems found\n");

  // --force writes the entry anew; the other application keeps its scheme.
  RunResult forced = bundleRegister(world, {"--force", client});
  EXPECT_EQ(forced.exitStatus, 0) << forced.err;
  // The menu editor's name is gone, so the entry was replaced and not merely accepted as it stood.
  EXPECT_EQ(readFile(entry).find("Renamed"), std::string::npos);
  EXPECT_NE(readFile(world.configHome + "/gnome-mimeapps.list").find("org.other.Browser"),
            std::string::npos);
}

TEST(BundleCheck, AnEntryWithoutTheWindowKeysIsRepairedByTheNextRegistration) {
  RegistryWorld world;
  std::string client = sampleClient(world);
  ASSERT_EQ(bundleRegister(world, {client}).exitStatus, 0);
  std::string entry = world.desktopFile("com.example.sample");
  std::string current = readFile(entry);
  withoutWindowKeys(entry);

  RunResult repaired = bundleRegister(world, {client});
  EXPECT_EQ(repaired.exitStatus, 0) << repaired.err;
  // Silence matters here: a warning about an entry edited by someone else would mean that the
  // resealed entry was not recognised as ours, and it would then have been kept unrepaired.
  EXPECT_EQ(repaired.err, "");
  // The whole text is compared, so the two keys have to come back in their old places and with the
  // digest that goes with them.
  EXPECT_EQ(readFile(entry), current);
  EXPECT_EQ(bundleRegister(world, {"--check", client}).out, "1 bundle checked: all well\n");
}

TEST(BundleCheck, PruneTakesBackEveryBundleThatIsGone) {
  RegistryWorld world;
  std::string kept = sampleClient(world);
  std::string gone = world.root / "Gone.app";
  writeRecordingBundle(gone, clientInfo("com.example.gone", {"fwgone"}));
  // Resolved while the bundle still exists, because the folder is deleted below and --prune prints
  // the path as it was registered.
  gone = canonical(gone);
  ASSERT_EQ(bundleRegister(world, {kept, gone}).exitStatus, 0);
  fs::remove_all(gone);

  RunResult pruned = bundleRegister(world, {"--prune"});
  EXPECT_EQ(pruned.exitStatus, 0) << pruned.err;
  EXPECT_EQ(pruned.out, gone + ": removed (the bundle is gone)\n");
  EXPECT_FALSE(exists(world.desktopFile("com.example.gone")));
  // The defaults of the bundle that is gone must leave the list too, or fwgone would point at a
  // desktop file that no longer exists.
  EXPECT_EQ(readFile(world.mimeappsList()).find("fwgone"), std::string::npos);
  EXPECT_TRUE(exists(world.desktopFile("com.example.sample")));

  // A second run finds nothing to do and says so; the bundle that is still there must not be
  // counted as gone.
  RunResult again = bundleRegister(world, {"--prune"});
  EXPECT_EQ(again.out, "no registered bundle is gone\n");
  EXPECT_EQ(bundleRegister(world, {"--check"}).out, "1 bundle checked: all well\n");
}

TEST(BundleCheck, PurgeRemovesTheDefaultsAndKeepsTheLockOfARunningLauncher) {
  // A launcher runs as a copy, or through a link to the built one (its
  // running file then lies outside the bundle).
  for (auto [running, linked] : {std::pair{false, false}, {true, false}, {true, true}}) {
    SCOPED_TRACE(running ? (linked ? "a linked launcher runs" : "a launcher runs")
                         : "no launcher runs");
    LauncherWorld launcherWorld;
    if (linked) {
      // symlink() fails when the name already exists, so the copied launcher has to go first.
      ASSERT_EQ(unlink(launcherWorld.clientExecutable.c_str()), 0);
      ASSERT_EQ(symlink((binDir() + "/Brackwell").c_str(), launcherWorld.clientExecutable.c_str()),
                0);
    }
    RegistryWorld world;
    std::string client = launcherWorld.client;
    std::string cache = world.root / "xdg/cache";
    ASSERT_EQ(bundleRegister(world, {client}).exitStatus, 0);
    std::string defaults = world.configHome + "/com.example.client.plist";
    // The defaults file and its lock are made by hand, so that the rows without a launcher have
    // something to purge too.
    writeFile(defaults, "<plist version=\"1.0\"><dict/></plist>\n");
    writeFile(defaults + ".lock", "");
    // These folders carry the client's identifier but belong to the application itself: --purge is
    // expected to list them and leave them where they are.
    for (const std::string& root : {world.dataHome, world.configHome, cache}) {
      makeDirectories(root + "/com.example.client");
    }
    // Filled in the running rows alone; being declared out here, the process outlives the block
    // that starts it and is still there during the purge.
    std::optional<Process> launcher;
    if (running) {
      launcher.emplace(launcherWorld.clientExecutable,
                       std::vector<std::string>{launcherWorld.clientExecutable, "--wait"},
                       launcherWorld.environment());
      // Starting a process does not mean that it has got anywhere yet. Waiting for the recorded
      // run makes sure the launcher is at work when --purge looks for it.
      ASSERT_TRUE(eventually([&] { return launcherWorld.runs().size() == 1; }));
    }

    // XDG_CACHE_HOME points at the folder made above, so that the cache entry in the expected
    // output is the one from this world.
    RunResult purged =
        bundleRegister(world, {"-u", "--purge", client}, {"XDG_CACHE_HOME=" + cache});
    EXPECT_EQ(purged.exitStatus, 0) << purged.err;
    // The lock's fate is what the rows differ in. A running launcher may still use the lock file,
    // so it is kept and the process named by its number; without one it is removed like the
    // defaults.
    std::string lock = running ? client + ": kept " + defaults +
                                     ".lock: a launcher of the bundle is running (process " +
                                     std::to_string(launcher->pid()) + ")\n"
                               : client + ": removed " + defaults + ".lock\n";
    EXPECT_EQ(purged.out, client + ": removed\n" + client + ": removed " + defaults + "\n" + lock +
                              client + ": left in place: " + world.dataHome +
                              "/com.example.client (the application's own data)\n" + client +
                              ": left in place: " + world.configHome +
                              "/com.example.client (the application's own data)\n" + client +
                              ": left in place: " + cache +
                              "/com.example.client (the application's own data)\n");
    EXPECT_FALSE(exists(defaults));
    EXPECT_EQ(exists(defaults + ".lock"), running);
    EXPECT_TRUE(exists(cache + "/com.example.client")) << "listed, not deleted";
    EXPECT_FALSE(exists(world.desktopFile("com.example.client")));
    if (running) {
      // The signal goes to the process of the recorded run, while the wait is on the launcher that
      // was started: it has to end with status 0 once that run is over.
      kill(launcherWorld.runs()[0].pid, SIGTERM);
      EXPECT_EQ(launcher->wait().exitStatus, 0);
    }
  }
}
