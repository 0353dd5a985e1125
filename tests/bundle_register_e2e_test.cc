// bundle-register in private XDG folders: what it writes, what GIO and
// desktop-file-validate make of it, and what -u leaves behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "registration/desktop_entry.h"
#include "tests/support/registry_world.h"

using namespace test_support;
using common::PlistDict;
using common::PlistValue;

namespace {

PlistValue text(const std::string& s) { return PlistValue{s}; }

// The validator can print warnings and hints and still exit with 0, so callers check its output as
// well as its status.
RunResult validate(const std::string& desktopFile) {
  return run("/usr/bin/desktop-file-validate", {"desktop-file-validate", desktopFile},
             environmentWith({}));
}

// Reads the user's own list and no other, in the order of its entries. A default that comes from
// the system's list is therefore not seen here and shows as an empty vector.
std::vector<std::string> defaultsOf(const RegistryWorld& world, const std::string& scheme) {
  return registration::desktop::defaultApplications(readFile(world.mimeappsList()),
                                                    "x-scheme-handler/" + scheme);
}

// Another application installed the ordinary way, in `applications`.
void installOtherApplication(const std::string& applications, const std::string& id,
                             const std::string& scheme) {
  // The entry has no X-Brackwell-Bundle key, so it counts as another application's, which the
  // registration must neither overwrite nor remove.
  writeFile(applications + "/" + id + ".desktop",
            "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %u\n"
            "MimeType=x-scheme-handler/" +
                scheme + ";\n");
}

}  // namespace

// The rows vary where the name and the icon come from and which awkward characters the bundle's
// path holds. Each entry is judged three ways: by desktop-file-validate, by its values read back,
// and by GIO opening a URL with it, which shows that the quoting works in practice.
TEST(BundleRegister, WritesAValidEntryThatGioOpensWithTheURL) {
  struct Case {
    const char* name;
    std::string folder;                  // the bundle's folder below the world's root
    PlistDict more;                      // further Info.plist entries
    std::vector<std::string> iconFiles;  // files made in Contents/Resources
    std::string expectedName;
    std::string expectedIcon;  // the icon installed, below the data folder; "" for none
  } cases[] = {
      {"display name",
       "Sample.app",
       {{"CFBundleDisplayName", text("Sample Client")}, {"CFBundleName", text("Sample")}},
       {},
       "Sample Client",
       ""},
      {"bundle name and a PNG icon",
       "With space.app",
       {{
            "CFBundleName",
            text("Spaced"),
        },
        {"CFBundleIconFile", text("AppIcon")}},
       {"AppIcon.png", "AppIcon.svg"},
       "Spaced",
       "icons/hicolor/48x48/apps/com.example.client.png"},
      {"folder name and an SVG icon",
       "q\"uote $HOME `tick`.app",
       {{"CFBundleIconFile", text("AppIcon")}},
       {"AppIcon.svg"},
       "q\"uote $HOME `tick`",
       "icons/hicolor/scalable/apps/com.example.client.svg"},
      {"percent and backslash",
       "100% \\back\\slash.app",
       {{"CFBundleDisplayName", text(" lead")}},
       {},
       " lead",
       ""},
      {"everything at once",
       "a=b%u' \"$x`\\ ;&|<>~*?#().app",
       {},
       {},
       "a=b%u' \"$x`\\ ;&|<>~*?#()",
       ""},
      {"an icon that is not there",
       "NoIcon.app",
       {{"CFBundleIconFile", text("missing.png")}},
       {},
       "NoIcon",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RegistryWorld world;
    std::string bundle = world.root / c.folder;
    // ExOther is written in mixed case on purpose: the entry and the defaults below are expected
    // to carry it as exother.
    writeRecordingBundle(bundle, clientInfo("com.example.client", {"exclient", "ExOther"}, c.more));
    // A PNG's size is read from its header: 48 x 48 here.
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x30\0\0\0\x30", 24);
    for (const auto& icon : c.iconFiles) {
      // The files hold just enough to be told apart and sized. The row with both formats names
      // AppIcon without an ending and expects the PNG, installed under its size 48x48; an SVG goes
      // to the scalable folder.
      writeFile(bundle + "/Contents/Resources/" + icon, icon.ends_with(".png") ? png : "<svg/>");
    }

    RunResult result = world.bundleRegister({bundle});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // The row whose icon is missing has to pass here too: the bundle is registered without an icon
    // and without a warning.
    EXPECT_EQ(result.err, "");

    std::string file = world.desktopFile("com.example.client");
    RunResult validation = validate(file);
    EXPECT_EQ(validation.exitStatus, 0);
    EXPECT_EQ(validation.out + validation.err, "") << readFile(file);
    std::string entry = readFile(file);
    using registration::desktop::entryValue;
    // The display name goes before the bundle name, and that before the folder's name without
    // ".app". The leading space in " lead" has to survive as well, though key-file readers drop
    // plain spaces after the equals sign.
    EXPECT_EQ(entryValue(entry, "Name"), c.expectedName);
    EXPECT_EQ(entryValue(entry, "MimeType"), "x-scheme-handler/exclient;x-scheme-handler/exother;");
    // The stored path is the resolved one; a later removal or --check compares bundles by it.
    EXPECT_EQ(entryValue(entry, "X-Brackwell-Bundle"), canonical(bundle));
    // The icon is installed into the user's theme and named as a theme icon.
    EXPECT_EQ(entryValue(entry, "Icon"), c.expectedIcon.empty()
                                             ? std::nullopt
                                             : std::optional<std::string>("com.example.client"));
    if (!c.expectedIcon.empty()) {
      // The Icon key alone would not show that the file was copied, so the copy is looked for in
      // the theme folder that fits its format.
      EXPECT_TRUE(exists(world.dataHome + "/" + c.expectedIcon));
    }
    // TryExec is a plain path without the quoting and field codes of Exec, so even the folder full
    // of reserved characters compares directly.
    EXPECT_EQ(entryValue(entry, "TryExec"), canonical(bundle) + "/Contents/MacOS/Client");
    EXPECT_EQ(entryValue(entry, "X-GNOME-UsesNotifications"), "true");
    // The runtime's windows and launches are tied to the entry.
    EXPECT_EQ(entryValue(entry, "StartupWMClass"), "com.example.client");
    EXPECT_EQ(entryValue(entry, "StartupNotify"), "true");
    // Neither scheme had a default in this fresh world, so the client becomes the default for
    // both.
    EXPECT_EQ(defaultsOf(world, "exclient"),
              std::vector<std::string>{"com.example.client.desktop"});
    EXPECT_EQ(defaultsOf(world, "exother"), std::vector<std::string>{"com.example.client.desktop"});

    // The escapes are chosen to show a second decoding: %25 would turn into a percent sign and %26
    // into an ampersand. The client has to receive the URL exactly as it stands here.
    std::string url = "exclient://open?arg=%2Fa%20b%25c%26d";
    RunResult opened = world.gioOpen(url);
    EXPECT_EQ(opened.exitStatus, 0) << opened.err;
    std::string recorder = bundle + "/Contents/MacOS/Client";
    // Opening returns without waiting for the client, which records its arguments a little later.
    EXPECT_TRUE(eventually([&] { return !recordedArguments(recorder).empty(); }));
    // One start with one argument: a path split at its spaces, or a URL cut at a special
    // character, would show up here.
    EXPECT_EQ(recordedArguments(recorder), std::vector<std::vector<std::string>>{{url}});
  }
}

// Runs once on empty folders and once on folders with another application and a list of the
// user's. In both, registering and then removing must end where it began.
TEST(BundleRegister, UnregisteringLeavesTheFoldersAsTheyWere) {
  struct Case {
    const char* name;
    bool populated;
  } cases[] = {{"empty folders", false}, {"another application and the user's choices", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RegistryWorld world;
    if (c.populated) {
      installOtherApplication(world.dataHome + "/applications", "org.other.App", "shared");
      writeFile(world.mimeappsList(),
                "# the user's own\n[Added Associations]\ntext/plain=org.other.App.desktop;\n\n"
                "[Default Applications]\nx-scheme-handler/shared=org.other.App.desktop\n");
      // The cache is built before the snapshot, so that it is already there when the folders are
      // compared; otherwise the cache itself could make the difference.
      run("/usr/bin/update-desktop-database",
          {"update-desktop-database", world.dataHome + "/applications"}, world.environment());
      ASSERT_TRUE(exists(world.dataHome + "/applications/mimeinfo.cache"));
    }
    auto before = world.snapshot();
    std::string bundle = world.root / "Client.app";
    // The scheme "shared" is also claimed by the other application in the second row, while
    // "exclient" is new in both.
    writeRecordingBundle(bundle, clientInfo("com.example.client", {"exclient", "shared"},
                                            {{"CFBundleIconFile", text("AppIcon.svg")}}));
    writeFile(bundle + "/Contents/Resources/AppIcon.svg", "<svg/>");

    RunResult registered = world.bundleRegister({bundle});
    ASSERT_EQ(registered.exitStatus, 0) << registered.err;
    EXPECT_TRUE(exists(world.dataHome + "/icons/hicolor/scalable/apps/com.example.client.svg"));
    EXPECT_EQ(defaultsOf(world, "exclient"),
              std::vector<std::string>{"com.example.client.desktop"});
    // In the populated row the user's default works, so it stays; with empty folders nothing
    // stands in the way and the client takes the scheme.
    EXPECT_EQ(defaultsOf(world, "shared"),
              std::vector<std::string>{c.populated ? "org.other.App.desktop"
                                                   : "com.example.client.desktop"});
    // Without this the last comparison would prove nothing: it would also pass if registering had
    // not written a thing.
    EXPECT_NE(world.snapshot(), before);

    RunResult unregistered = world.bundleRegister({"-u", bundle});
    EXPECT_EQ(unregistered.exitStatus, 0) << unregistered.err;
    EXPECT_EQ(unregistered.err, "");
    // The icon, the entry and the defaults have to be gone, and the other application's files and
    // the user's list have to be as they were.
    EXPECT_EQ(world.snapshot(), before);
  }
}

TEST(BundleRegister, ABundleWithoutSchemesGetsAMenuEntryOnly) {
  RegistryWorld world;
  auto before = world.snapshot();
  std::string bundle = world.root / "Plain.app";
  // The Info.plist is put together by hand because it must not declare a URL scheme, only what an
  // entry needs: an identifier and an executable.
  writeRecordingBundle(bundle, {{"CFBundleIdentifier", text("com.example.plain")},
                                {"CFBundleExecutable", text("Client")}});
  RunResult registered = world.bundleRegister({bundle});
  ASSERT_EQ(registered.exitStatus, 0) << registered.err;
  std::string file = world.desktopFile("com.example.plain");
  RunResult validation = validate(file);
  EXPECT_EQ(validation.exitStatus, 0);
  EXPECT_EQ(validation.out + validation.err, "") << readFile(file);
  // With no name in the Info.plist, the folder Plain.app supplies it.
  EXPECT_EQ(registration::desktop::entryValue(readFile(file), "Name"), "Plain");
  EXPECT_EQ(registration::desktop::entryValue(readFile(file), "MimeType"), std::nullopt);
  // There is no scheme to become the default of, so not even an empty list may be left in the
  // user's folder.
  EXPECT_FALSE(exists(world.mimeappsList()));
  ASSERT_EQ(world.bundleRegister({"-u", bundle}).exitStatus, 0);
  EXPECT_EQ(world.snapshot(), before);
}

// A default counts as working when at least one desktop file it names exists, in the user's list
// or the system's. The client steps in where none does, and removal takes back its own entry
// without restoring a dead one it replaced.
TEST(BundleRegister, SetsADefaultOnlyWhereNoneWorks) {
  struct Case {
    const char* name;
    std::string userList;                   // the user's mimeapps.list before ("" for none)
    std::string systemList;                 // XDG_CONFIG_DIRS/mimeapps.list
    std::vector<std::string> registered;    // the user's defaults after registering
    std::vector<std::string> unregistered;  // and after -u
  } cases[] = {
      {"no default", "", "", {"com.example.client.desktop"}, {}},
      {"the user's choice stays",
       "[Default Applications]\nx-scheme-handler/exclient=org.user.Choice.desktop;\n",
       "",
       {"org.user.Choice.desktop"},
       {"org.user.Choice.desktop"}},
      {"a default whose desktop file is gone counts as none",
       "[Default Applications]\nx-scheme-handler/exclient=gone.desktop;\n",
       "",
       {"com.example.client.desktop"},
       {}},
      {"a gone default before a working one",
       "[Default Applications]\nx-scheme-handler/exclient=gone.desktop;org.user.Choice.desktop;\n",
       "",
       {"gone.desktop", "org.user.Choice.desktop"},
       {"gone.desktop", "org.user.Choice.desktop"}},
      {"a working default of the system",
       "",
       "[Default Applications]\nx-scheme-handler/exclient=org.system.App.desktop\n",
       {},
       {}},
      {"a gone default of the system",
       "",
       "[Default Applications]\nx-scheme-handler/exclient=gone.desktop\n",
       {"com.example.client.desktop"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RegistryWorld world;
    // Installed, but not handling the scheme themselves: only the lists name them.
    installOtherApplication(world.dataHome + "/applications", "org.user.Choice", "exother");
    installOtherApplication(world.dataDirs + "/applications", "org.system.App", "exother");
    // With no text the file is not made at all, so the first row also covers a user who has no
    // list yet.
    if (!c.userList.empty()) writeFile(world.mimeappsList(), c.userList);
    writeFile(world.configDirs + "/mimeapps.list", c.systemList);
    std::string bundle = world.root / "Client.app";
    writeRecordingBundle(bundle, clientInfo("com.example.client", {"exclient"}));

    RunResult registered = world.bundleRegister({bundle});
    ASSERT_EQ(registered.exitStatus, 0) << registered.err;
    // In the row "a gone default before a working one" the list names gone.desktop and then an
    // existing application, so it works and stays untouched, dead name included. In the row with a
    // working system default nothing is written for the user, hence the empty vector.
    EXPECT_EQ(defaultsOf(world, "exclient"), c.registered);
    RunResult unregistered = world.bundleRegister({"-u", bundle});
    ASSERT_EQ(unregistered.exitStatus, 0) << unregistered.err;
    // Where gone.desktop was the user's sole default, registering replaced it, and removal leaves
    // nothing behind: the dead name does not come back.
    EXPECT_EQ(defaultsOf(world, "exclient"), c.unregistered);
    EXPECT_TRUE(exists(world.desktopFile("org.user.Choice")));
  }
}

// Follows one bundle through a move, a change of identifier and its deletion, in one world. Every
// step relies on the entry left by the one before, so the order matters.
TEST(BundleRegister, AMovedOrRenamedBundleReplacesItsOldEntry) {
  RegistryWorld world;
  std::string first = world.root / "First.app";
  std::string moved = world.root / "Moved.app";
  writeRecordingBundle(first, clientInfo("com.example.client", {"exclient"}));
  ASSERT_EQ(world.bundleRegister({first}).exitStatus, 0);

  std::filesystem::rename(first, moved);
  // The identifier is the same, so the desktop file keeps its name and is taken over; what has to
  // change is the bundle path in it.
  RunResult again = world.bundleRegister({moved});
  ASSERT_EQ(again.exitStatus, 0) << again.err;
  EXPECT_EQ(registration::desktop::entryValue(readFile(world.desktopFile("com.example.client")),
                                              "X-Brackwell-Bundle"),
            canonical(moved));
  // Nothing is registered at the old place any more: said so, and no failure.
  RunResult old = world.bundleRegister({"-u", first});
  // The entry now names the new place, so a removal by the old path must not take it away.
  EXPECT_EQ(old.exitStatus, 0);
  EXPECT_EQ(old.err, "");
  EXPECT_EQ(old.out, first + ": not registered\n");

  // A new identifier at the same place: the entry of the old one goes, and
  // so do its defaults.
  writeInfoPlist(moved, clientInfo("com.example.renamed", {"exclient"}));
  // The new identifier gives a desktop file of another name. The old entry has to be found by the
  // bundle path it holds, or both would stay and claim the scheme.
  ASSERT_EQ(world.bundleRegister({moved}).exitStatus, 0);
  EXPECT_FALSE(exists(world.desktopFile("com.example.client")));
  EXPECT_EQ(defaultsOf(world, "exclient"), std::vector<std::string>{"com.example.renamed.desktop"});

  // A bundle that is gone can still be unregistered by its path.
  std::filesystem::remove_all(moved);
  // There is no Info.plist left to read the identifier from, so the path stored in the entry has
  // to be enough to find it.
  RunResult gone = world.bundleRegister({"-u", moved});
  EXPECT_EQ(gone.exitStatus, 0) << gone.err;
  EXPECT_FALSE(exists(world.desktopFile("com.example.renamed")));
  // The last default went with the entry, and a list that holds nothing more is removed as a file.
  EXPECT_FALSE(exists(world.mimeappsList()));
}

// One world serves all the rows, which is possible because none of them may change anything. The
// faulty bundles are made first and then compared against a single snapshot.
TEST(BundleRegister, ReportsWhatItCannotRegisterAndWritesNothing) {
  RegistryWorld world;
  std::string r = world.root.path();
  makeDirectories(r + "/NoPlist.app");
  // Cut off in the middle of a key, so the file exists but cannot be parsed; the message is the
  // same as for a missing one.
  writeFile(r + "/Malformed.app/Contents/Info.plist", "<plist><dict><key>");
  writeRecordingBundle(r + "/NoIdentifier.app", {{"CFBundleExecutable", text("Client")}});
  // The next three identifiers each break one rule for desktop file names: a part beginning with a
  // digit, a slash, and a name without a dot.
  writeRecordingBundle(r + "/Digit.app", clientInfo("com.3example.client", {"x"}));
  writeRecordingBundle(r + "/Slash.app", clientInfo("com.example/client", {"x"}));
  writeRecordingBundle(r + "/Single.app", clientInfo("client", {"x"}));
  // Only the Info.plist is written, so everything is in order up to the check for the executable.
  writeInfoPlist(r + "/NoExecutable.app", clientInfo("com.example.client", {"x"}));
  // The identifier equals the ID of the application installed below, so both would need the same
  // desktop file, and the one already there wins.
  writeRecordingBundle(r + "/Taken.app", clientInfo("org.user.Choice", {"x"}));
  installOtherApplication(world.dataHome + "/applications", "org.user.Choice", "exclient");
  // Taken once all the bundles and the other application are in place, so that none of the setup
  // counts as a change.
  auto before = world.snapshot();
  const std::string kUsage =
      "usage: bundle-register [--system] [-u [--purge] | --force] BUNDLE... | --update BUNDLE... | "
      "--check [BUNDLE...] | --prune\n";
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string err;
  } cases[] = {
      {{}, 2, "no bundle given; " + kUsage},
      {{"-u"}, 2, "no bundle given; " + kUsage},
      {{"-x", r + "/NoPlist.app"}, 2, "unknown option \"-x\"; " + kUsage},
      {{r + "/NoPlist.app", "-u"}, 2, "the option \"-u\" after a bundle; " + kUsage},
      {{"-u", "--check"}, 2, "-u, --check, --prune and --update go one at a time; " + kUsage},
      {{"--purge", r + "/NoPlist.app"}, 2, "--purge goes only with -u; " + kUsage},
      {{"--force", "-u", r + "/NoPlist.app"}, 2, "--force goes only with registering; " + kUsage},
      {{"--data-dir", "/x", r + "/NoPlist.app"},
       2,
       "--data-dir, --config-dir and --stage go only with --system; " + kUsage},
      {{"--system", "--config-dir"}, 2, "--config-dir takes a folder; " + kUsage},
      {{"--system", "-u", "--purge", r + "/NoPlist.app"},
       2,
       "--purge goes only with a user's -u: the launcher's defaults are each user's; " + kUsage},
      {{"--prune", r + "/NoPlist.app"},
       2,
       "--prune takes no bundle, but was given \"" + r + "/NoPlist.app\"; " + kUsage},
      {{r + "/Missing.app"}, 1, r + "/Missing.app: no such bundle\n"},
      {{r + "/Two\nlines.app"}, 1, r + "/Two?lines.app: no such bundle\n"},
      {{r + "/NoPlist.app"},
       1,
       r + "/NoPlist.app: no readable Info.plist at " + r + "/NoPlist.app/Contents/Info.plist\n"},
      {{r + "/Malformed.app"},
       1,
       r + "/Malformed.app: no readable Info.plist at " + r +
           "/Malformed.app/Contents/Info.plist\n"},
      {{r + "/NoIdentifier.app"},
       1,
       r + "/NoIdentifier.app: no bundle identifier (CFBundleIdentifier) in " + r +
           "/NoIdentifier.app/Contents/Info.plist\n"},
      {{r + "/Digit.app"},
       1,
       r + "/Digit.app: the bundle identifier \"com.3example.client\" cannot name a desktop "
           "file\n"},
      {{r + "/Slash.app"},
       1,
       r + "/Slash.app: the bundle identifier \"com.example/client\" cannot name a desktop file\n"},
      {{r + "/Single.app"},
       1,
       r + "/Single.app: the bundle identifier \"client\" cannot name a desktop file\n"},
      {{r + "/NoExecutable.app"},
       1,
       r + "/NoExecutable.app: no executable at " + r +
           "/NoExecutable.app/Contents/MacOS/Client\n"},
      {{r + "/Taken.app"},
       1,
       r + "/Taken.app: " + world.desktopFile("org.user.Choice") +
           " belongs to another application (Name=Other); it is left as it is\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    RunResult result = world.bundleRegister(c.arguments);
    // Status 2 goes with the usage text, for command lines that are refused as such; 1 is for a
    // bundle that cannot be registered.
    EXPECT_EQ(result.exitStatus, c.status);
    // The whole of standard error is compared, so a failure gives one message and nothing more. In
    // the row with a line break in the path the break is printed as "?", which keeps the message
    // on one line.
    EXPECT_EQ(result.err, "bundle-register: " + c.err);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(world.snapshot(), before);
  }
  // Taking back what was never registered is no failure.
  RunResult removal = world.bundleRegister({"-u", r + "/NoPlist.app"});
  // Removal asks only that nothing be registered afterwards, so a bundle that registering would
  // refuse for its missing Info.plist is fine here.
  EXPECT_EQ(removal.exitStatus, 0);
  EXPECT_EQ(removal.err, "");
  EXPECT_EQ(removal.out, r + "/NoPlist.app: not registered\n");
  EXPECT_EQ(world.snapshot(), before);
}

TEST(BundleRegister, SaysWhatItDidInOneLinePerBundle) {
  RegistryWorld world;
  std::string client = world.root / "Client.app";
  std::string plain = world.root / "Plain.app";
  writeRecordingBundle(client, clientInfo("com.example.client", {"exone", "extwo"}));
  writeRecordingBundle(plain, {{"CFBundleIdentifier", text("com.example.plain")},
                               {"CFBundleExecutable", text("Client")}});
  // The steps build on each other: the second finds the client registered by the first, and the
  // third takes back both bundles.
  struct Step {
    std::vector<std::string> arguments;
    std::string out;
  } steps[] = {
      {{client, plain},
       client + ": registered (URL schemes: exone, extwo)\n" + plain +
           ": registered (no URL scheme)\n"},
      {{client}, client + ": already registered\n"},
      {{"-u", client, plain}, client + ": removed\n" + plain + ": removed\n"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.out);
    RunResult result = world.bundleRegister(step.arguments);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // The order of the lines is that of the arguments, and the schemes are listed in the order of
    // the Info.plist.
    EXPECT_EQ(result.out, step.out);
    EXPECT_EQ(result.err, "");
  }
}

TEST(BundleRegister, GoesOnAfterABundleItCannotRegister) {
  RegistryWorld world;
  std::string good = world.root / "Good.app";
  writeRecordingBundle(good, clientInfo("com.example.good", {"exgood"}));
  // The failing bundle stands first, so the good one is reached only if the run goes on after an
  // error.
  RunResult result = world.bundleRegister({world.root / "Missing.app", good});
  // One failure decides the status for the whole run, even though the other bundle was registered.
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "bundle-register: " + world.root / "Missing.app" + ": no such bundle\n");
  EXPECT_TRUE(exists(world.desktopFile("com.example.good")));
}

TEST(BundleRegister, XdgOpenInItsGenericModeOpensTheClientsScheme) {
  // No desktop named in the environment, a display set: xdg-open reads the
  // entry's Exec itself and takes quotes as part of the program's name, so a
  // path without reserved characters must stand unquoted.
  if (access("/usr/bin/xdg-open", X_OK) != 0) GTEST_SKIP() << "xdg-utils is not installed";
  RegistryWorld world;
  std::string bundle = world.root / "Client.app";
  writeRecordingBundle(bundle, clientInfo("com.example.client", {"exclient"}));
  RunResult registered = world.bundleRegister({bundle});
  ASSERT_EQ(registered.exitStatus, 0) << registered.err;
  // The newlines at both ends make this match the whole line, so quotes around the path or
  // anything after %u would fail it.
  EXPECT_NE(readFile(world.desktopFile("com.example.client"))
                .find("\nExec=" + canonical(bundle) + "/Contents/MacOS/Client %u\n"),
            std::string::npos);
  std::string url = "exclient://open?arg=%2Fa%20b";
  RunResult opened =
      run("/usr/bin/xdg-open", {"xdg-open", url}, world.environment({"DISPLAY=:99"}));
  EXPECT_EQ(opened.exitStatus, 0) << opened.out << opened.err;
  std::string recorder = bundle + "/Contents/MacOS/Client";
  EXPECT_TRUE(eventually([&] { return !recordedArguments(recorder).empty(); }));
  // xdg-open has to find the program and fill in %u by itself; one start with the untouched URL
  // shows that both worked.
  EXPECT_EQ(recordedArguments(recorder), std::vector<std::vector<std::string>>{{url}});
}

// PCManFM-Qt and Thunar read their actions only as they start: when one runs
// (a process of that name), a registration or removal of a client with an
// extension says so in one line, with how to restart it.
TEST(BundleRegister, SaysWhenARunningFileManagerShowsTheChangeOnlyAfterItRestarts) {
  RegistryWorld world;
  std::string client = world.root / "Sample.app";
  // The extension is what brings the file-manager actions, and without those there would be
  // nothing for a file manager to show.
  writeSampleClientWithExtension(client);
  const std::string note =
      "bundle-register: PCManFM-Qt is running: it shows the change once it has restarted "
      "(pcmanfm-qt --quit, then start it again, and its desktop if it draws one)\n";
  // A process whose name is the file manager's, as /proc shows it.
  std::string standIn = world.root / "pcmanfm-qt";
  // Linux takes the name in /proc from the file that is run, not from argv[0], so a copy of sleep
  // under the file manager's name is enough.
  copyExecutable("/bin/sleep", standIn);
  {
    // On this user's folders: one on other folders reads other actions.
    Process elsewhere(standIn, {"pcmanfm-qt", "60"}, {"HOME=/nonexistent"});
    // This one gets the world's environment and with it the folders that the registration writes
    // to, so it is the process the note is about.
    Process running(standIn, {"pcmanfm-qt", "60"}, world.environment());
    ASSERT_TRUE(eventually([&] {
      // Until the new program has been loaded, the child still carries the name of the test, and a
      // registration at that moment would not recognise it.
      return readFile("/proc/" + std::to_string(running.pid()) + "/comm") == "pcmanfm-qt\n";
    }));
    // Registering and removing both change the actions, so both have to print the note.
    for (auto arguments : {std::vector<std::string>{client}, {"-u", client}}) {
      RunResult result = world.bundleRegister(arguments);
      ASSERT_EQ(result.exitStatus, 0) << result.err;
      EXPECT_NE(result.out.find(note), std::string::npos) << result.out;
    }
    // Nothing changed: nothing to show.
    RunResult again = world.bundleRegister({"-u", client});
    // The client was removed just before, so this second removal changes no file, and the note has
    // to stay away although the file manager still runs.
    EXPECT_EQ(again.out.find(note), std::string::npos) << again.out;
    running.signal(SIGTERM);
    running.wait();
    // Registering changes the actions again, but the process left running works on other folders.
    // That the note is absent shows that the name alone does not decide.
    RunResult alone = world.bundleRegister({client});
    EXPECT_EQ(alone.out.find(note), std::string::npos) << alone.out;
    elsewhere.signal(SIGTERM);
    elsewhere.wait();
  }
}
