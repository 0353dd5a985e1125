// Registration against hostile bundles, second runs and broken files: each row
// plays one way that a bundle or a careless user could turn bundle-register
// against the user, against the real program in private XDG folders, and
// checks the sound result. The concurrency row runs two registrars side by
// side; the activation row starts the extension through a real dbus-daemon.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "common/extension_protocol.h"
#include "registration/desktop_entry.h"
#include "tests/support/extension_world.h"
#include "tests/support/registry_world.h"
#include "tests/support/session_bus.h"

using namespace test_support;
using common::PlistDict;
using common::PlistValue;

namespace {

namespace fs = std::filesystem;

// The exact bytes matter to the rows that use this. One action means a single "<action>" to insert
// before, and the line end after "</actions>" lets a row append a comment and later compare the
// whole file.
const std::string kUserActions =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<actions>\n"
    "<action>\n"
    "\t<name>Open Terminal Here</name>\n"
    "\t<unique-id>1700000000000000-1</unique-id>\n"
    "\t<command>exo-open --working-directory %f --launch TerminalEmulator</command>\n"
    "\t<patterns>*</patterns>\n"
    "\t<directories/>\n"
    "</action>\n"
    "</actions>\n";

// A world with one client bundle that carries the real Fernwatch as its extension.
struct Scene {
  // Stays the first member: the initializers below read it, and C++ initializes members in the
  // order they are declared.
  RegistryWorld world;
  // Rows that need another path, identifier, scheme list or icon set these fields before
  // makeClient(), which reads them when it is called. A later change to a field does not reach the
  // bundle on disk by itself; the row that renames the extension writes the Info.plist again for
  // that reason.
  std::string client = world.root / "Client.app";
  std::string identifier = "com.example.client";
  std::string extensionId = "com.example.client.FinderSync";
  std::vector<std::string> schemes{"fwrow"};
  std::vector<std::string> extensionSchemes;  // the client's `schemes` when empty
  // This path and the two after it are computed once, from the world alone, so they stay right
  // whatever a row does to the bundle's fields. Paths that depend on the identifiers are methods
  // instead, computed at each call.
  std::string services = world.dataHome + "/dbus-1/services";
  std::string actions = world.configHome + "/Thunar/uca.xml";
  std::string systemApplications = world.dataDirs + "/applications";
  std::string icon;  // the client's Contents/Resources/AppIcon.png, when not empty

  // Lays out the client at `client` (the extension's Info.plist as `extensionInfoText`
  // when given, verbatim).
  void makeClient(const std::string& extensionInfoText = "") const {
    // The icon key goes into the client's Info.plist only together with the icon file, so with
    // `icon` left empty the bundle names no icon at all.
    PlistDict more;
    if (!icon.empty()) {
      more.emplace_back("CFBundleIconFile", PlistValue{std::string("AppIcon.png")});
      writeFile(client + "/Contents/Resources/AppIcon.png", icon);
    }
    writeRecordingBundle(client, clientInfo(identifier, schemes, more));
    std::string appex = client + "/Contents/PlugIns/FinderSync.appex";
    // The executable has this name whatever `extensionInfoText` says. A row whose Info.plist names
    // another executable has to put a copy under that name itself.
    copyExecutable(binDir() + "/Fernwatch", appex + "/Contents/MacOS/Fernwatch");
    // An empty text asks for a well-formed Info.plist built from the fields. Any other text is
    // written byte for byte, which is how rows get invalid UTF-8 past the plist writer.
    if (extensionInfoText.empty()) {
      writeInfoPlist(appex,
                     extensionInfo("Client", extensionSchemes.empty() ? schemes : extensionSchemes,
                                   extensionId));
    } else {
      writeFile(appex + "/Contents/Info.plist", extensionInfoText);
    }
  }
  // Hands back the result without judging it, since many rows expect a refusal. Rows that only
  // need a registration as their starting point assert the exit status themselves.
  RunResult registered(std::vector<std::string> arguments = {}) const {
    if (arguments.empty()) arguments = {canonicalClient()};
    return world.bundleRegister(arguments);
  }
  // The program's messages name the bundle by its canonical path, so expected texts are built with
  // this and not with `client`. A bundle that does not exist cannot be resolved, and its path is
  // then used as it was set.
  std::string canonicalClient() const { return exists(client) ? canonical(client) : client; }
  std::string serviceFile(const std::string& id) const { return services + "/" + id + ".service"; }
  std::string recorder() const { return client + "/Contents/MacOS/Client"; }
  // `size` is the theme's folder name, not a number: "48x48" gives
  // icons/hicolor/48x48/apps/com.example.client.png below the data folder, and "scalable" with
  // "svg" gives the vector icon's place.
  std::string themeIcon(const std::string& size, const std::string& extension = "png") const {
    return world.dataHome + "/icons/hicolor/" + size + "/apps/" + identifier + "." + extension;
  }
  // Reads the user's own mimeapps.list and no other, so an empty result means that registration
  // wrote no default there. Another application may still handle the scheme through its desktop
  // entry.
  std::vector<std::string> defaults(const std::string& scheme) const {
    return registration::desktop::defaultApplications(readFile(world.mimeappsList()),
                                                      "x-scheme-handler/" + scheme);
  }
};

// An extension Info.plist in XML whose display name and executable are raw bytes.
std::string rawExtensionInfo(const std::string& displayName, const std::string& executable) {
  // Nothing is escaped or checked: the arguments land in the XML as they are, so bytes that break
  // the declared encoding survive, and markup characters would change the document. The identifier
  // is fixed to the value Scene::extensionId starts with.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>CFBundleIdentifier</key><string>com.example.client.FinderSync</string>"
         "<key>CFBundleExecutable</key><string>" +
         executable + "</string><key>AppDisplayName</key><string>" + displayName +
         "</string></dict></plist>\n";
}

// Opening a FIFO for reading waits until something opens it for writing, and no row does, so a
// program that simply opened it would hang. The ASSERT leaves only this function; runRows() sees
// the failure afterwards. The path must not exist yet, or mkfifo fails.
void makeFifo(const std::string& path) {
  makeDirectories(fs::path(path).parent_path());
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
}

// The target is stored as given and need not exist. A link name that is already taken makes
// create_symlink throw, so this has to run before anything creates the file.
void linkTo(const std::string& target, const std::string& link) {
  makeDirectories(fs::path(link).parent_path());
  fs::create_symlink(target, link);
}

// Counts matches that do not overlap: in "a\nb\n" the line end is found at 1, the search resumes
// at 2, finds 3, then nothing from 4, which gives 2. Rows use it to hold the program to an exact
// number of message lines. `part` must not be empty, since the position would then stop moving.
size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
  return n;
}

// In "a\r\nb\n" the first line end passes because '\r' stands before it, and the second, after
// 'b', gives true. A line end at the very start counts as bare, and an empty text has none.
bool hasBareNewline(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return true;
  }
  return false;
}

// The three steps share one Scene, so what `arrange` sets or writes is there for `act` and
// `check`. `check` may run the program again, as many rows do to see what -u leaves behind.
struct Row {
  const char* name;
  std::function<void(Scene&)> arrange;
  // Runs bundle-register as the row needs (once registered by default).
  std::function<RunResult(Scene&)> act;
  std::function<void(Scene&, const RunResult&)> check;
};

// Plain functions, so that a row can name one as its `act` in place of a lambda. Neither asserts
// anything; the row's `check` judges the result.
RunResult registerOnce(Scene& scene) { return scene.registered(); }
RunResult unregister(Scene& scene) {
  return scene.world.bundleRegister({"-u", scene.canonicalClient()});
}

// Taking the array by reference lets N be deduced, so a row added to a table runs without a count
// to keep in step.
template <size_t N>
void runRows(const Row (&rows)[N]) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets new private folders, so no row sees files, defaults or locks of the one
    // before.
    Scene scene;
    row.arrange(scene);
    // An ASSERT inside `arrange`, or in a helper it calls, returns from that function alone.
    // Without this test the row would go on with a half-made scene and report misleading failures.
    // A fatal failure ends the whole table, since it is recorded for the test and not for the row.
    if (::testing::Test::HasFatalFailure()) return;
    RunResult result = row.act(scene);
    // -1 stands for a run that did not end by itself, which is how a program stuck on a FIFO shows
    // up. The rows' own checks of the status can then take it as a real exit code.
    ASSERT_NE(result.exitStatus, -1) << "bundle-register did not end";
    row.check(scene, result);
  }
}

// Whether `gio open URL` in the scene's folders reaches the URL recorder at
// `recorder` with the URL, and only it: the client's own recorder stays
// silent when `recorder` is another application's.
void expectOpensIn(const Scene& s, const std::string& url, const std::string& recorder) {
  RunResult opened = s.world.gioOpen(url);
  EXPECT_EQ(opened.exitStatus, 0) << opened.err;
  // The application's record may appear after `gio open` has returned, so it is waited for. The
  // comparison that follows is exact: one launch with the URL as its one argument, so a second
  // launch or a URL split in pieces fails.
  EXPECT_TRUE(eventually([&] { return !recordedArguments(recorder).empty(); })) << url;
  EXPECT_EQ(recordedArguments(recorder), std::vector<std::vector<std::string>>{{url}});
  // Checked after the other application has recorded the URL. When `recorder` is the client's own,
  // the file is expected, so there is nothing to rule out.
  if (recorder != s.recorder()) {
    EXPECT_FALSE(exists(s.recorder() + ".record")) << url;
  }
}

}  // namespace

// Several refusals are checked from two sides: the message, and the files that must be missing.
// The missing files show that the refusal came before the first write, so a refused bundle is not
// left half registered.
TEST(RegistrationRows, EachWayOfTurningRegistrationAgainstTheUserEndsSoundly) {
  const Row rows[] = {
      {"1: a bundle under Evil%f.app gets a Thunar command that expands nothing of its path",
       [](Scene& s) {
         // Set before makeClient(), which lays the bundle out at this path. "%f" is the code that
         // Thunar replaces with the selected file, so left as it is, the command would name some
         // other path.
         s.client = s.world.root / "Evil%f.app";
         s.makeClient();
       },
       registerOnce,
       [](Scene& s, const RunResult& r) {
         EXPECT_EQ(r.exitStatus, 0) << r.err;
         std::string text = readFile(s.actions);
         // In a Thunar command "%%" stands for one percent sign, so the folder Evil%f.app has to
         // appear as Evil%%f.app. The plain form is not part of the doubled one, which is why its
         // absence can be checked separately below.
         EXPECT_NE(text.find("Evil%%f.app/Contents/PlugIns"), std::string::npos) << text;
         EXPECT_EQ(text.find("Evil%f.app"), std::string::npos) << text;
       }},
      {"2: an extension named as another program's service leaves that file alone",
       [](Scene& s) {
         // The activation file is named after the extension's identifier, so this choice makes
         // registration aim at the very file written below.
         s.extensionId = "org.freedesktop.secrets";
         s.makeClient();
         writeFile(s.serviceFile("org.freedesktop.secrets"),
                   "[D-BUS Service]\nName=org.freedesktop.secrets\n"
                   "Exec=/usr/bin/gnome-keyring-daemon --start\n");
       },
       registerOnce,
       [](Scene& s, const RunResult& r) {
         EXPECT_EQ(r.exitStatus, 1);
         EXPECT_EQ(count(r.err, "\n"), 1u) << r.err;
         EXPECT_NE(r.err.find("belongs to another program (Exec=/usr/bin/gnome-keyring-daemon "
                              "--start)"),
                   std::string::npos)
             << r.err;
         EXPECT_EQ(readFile(s.serviceFile("org.freedesktop.secrets")),
                   "[D-BUS Service]\nName=org.freedesktop.secrets\n"
                   "Exec=/usr/bin/gnome-keyring-daemon --start\n");
         EXPECT_FALSE(exists(s.world.desktopFile(s.identifier))) << "nothing written for it";
         EXPECT_FALSE(exists(s.actions));
         // Taking back a registration that was refused must not remove the other program's file
         // either. The exit status is left open here; only the file counts.
         RunResult undo = s.world.bundleRegister({"-u", s.canonicalClient()});
         EXPECT_TRUE(exists(s.serviceFile("org.freedesktop.secrets"))) << undo.err;
       }},
      {"2: -u leaves a file of the extension's name that the user wrote over ours",
       [](Scene& s) {
         s.makeClient();
         // Registering first puts our own activation file in place, and the user's text then
         // replaces it. The name is still the one registration writes, so -u has to tell by the
         // content that the file is no longer ours.
         ASSERT_EQ(s.registered().exitStatus, 0);
         writeFile(s.serviceFile(s.extensionId), "[D-BUS Service]\nName=mine\nExec=/bin/true\n");
       },
       [](Scene& s) {
         return s.world.bundleRegister({"-u", s.canonicalClient()});
       },
       [](Scene& s, const RunResult& r) {
         EXPECT_EQ(r.exitStatus, 0) << r.err;
         EXPECT_EQ(readFile(s.serviceFile(s.extensionId)),
                   "[D-BUS Service]\nName=mine\nExec=/bin/true\n");
         EXPECT_FALSE(exists(s.world.desktopFile(s.identifier)));
       }},
      {"4: a FIFO as the user's mimeapps.list is refused at once",
       [](Scene& s) {
         s.makeClient();
         makeFifo(s.world.mimeappsList());
       },
       registerOnce,
       [](Scene& s, const RunResult& r) {
         EXPECT_EQ(r.exitStatus, 1);
         EXPECT_EQ(r.err, "bundle-register: cannot read " + s.world.mimeappsList() +
                              ": Not a regular file\n");
         // The list was found unreadable before anything was written: neither the entry nor the
         // activation file exists.
         EXPECT_FALSE(exists(s.world.desktopFile(s.identifier)));
         EXPECT_FALSE(exists(s.serviceFile(s.extensionId)));
       }},
      {"4: a link to /dev/zero as the user's mimeapps.list is refused",
       [](Scene& s) {
         s.makeClient();
         // The link leads to a device whose data has no end, so the test for a regular file has to
         // apply to what the link names and not to the link.
         linkTo("/dev/zero", s.world.mimeappsList());
       },
       registerOnce,
       [](Scene& s, const RunResult& r) {
         EXPECT_EQ(r.exitStatus, 1);
         EXPECT_EQ(r.err, "bundle-register: cannot read " + s.world.mimeappsList() +
                              ": Not a regular file\n");
       }},
      {"4: a 100 MB mimeapps.list is refused without reading it",
       [](Scene& s) {
         s.makeClient();
         // truncate() needs a file that exists, so an empty one is made first. It then grows to
         // 100 << 20 = 104857600 bytes without the test writing them, and a program that read the
         // file would see only zero bytes.
         writeFile(s.world.mimeappsList(), "");
         ASSERT_EQ(truncate(s.world.mimeappsList().c_str(), 100 << 20), 0);
       },
       registerOnce,
       [](Scene& s, const RunResult& r) {
         EXPECT_EQ(r.exitStatus, 1);
         EXPECT_EQ(r.err,
                   "bundle-register: cannot read " + s.world.mimeappsList() + ": File too large\n");
       }},
      {"4: a FIFO as Thunar's uca.xml is refused",
       [](Scene& s) {
         s.makeClient();
         makeFifo(s.actions);
       },
       registerOnce,
       [](Scene& s, const RunResult& r) {
         EXPECT_EQ(r.exitStatus, 1);
         EXPECT_EQ(r.err, "bundle-register: cannot read " + s.actions + ": Not a regular file\n");
         // uca.xml is a different file from the desktop entry, yet a refusal over it must hold
         // back the entry too.
         EXPECT_FALSE(exists(s.world.desktopFile(s.identifier)));
       }},
      {"4: FIFOs among the files only consulted are passed over with a warning",
       [](Scene& s) {
         s.makeClient();
         // Neither file is one that registration has to change: the list belongs to the system's
         // configuration folders, and broken.desktop is some other application's entry. Each costs
         // one warning line, hence the two counted below, and the registration itself still
         // completes.
         makeFifo(s.world.configDirs + "/mimeapps.list");
         makeFifo(s.world.dataHome + "/applications/broken.desktop");
       },
       registerOnce,
       [](Scene& s, const RunResult& r) {
         EXPECT_EQ(r.exitStatus, 0) << r.err;
         EXPECT_EQ(count(r.err, "\n"), 2u) << r.err;
         EXPECT_NE(r.err.find("bundle-register: warning: cannot read " + s.world.dataHome +
                              "/applications/broken.desktop: Not a regular file; passed over\n"),
                   std::string::npos)
             << r.err;
         EXPECT_EQ(s.defaults("fwrow"), std::vector<std::string>{"com.example.client.desktop"});
       }},
      {"5: the desktop id of an installed application is refused",
       [](Scene& s) {
         // The entry's file name comes from the identifier, so this bundle asks for
         // org.gnome.Nautilus.desktop. An entry in the user's data folder takes precedence over
         // the system's of the same name and would hide the installed application.
         s.identifier = "org.gnome.Nautilus";
         s.makeClient();
         writeFile(s.systemApplications + "/org.gnome.Nautilus.desktop",
                   "[Desktop Entry]\nType=Application\nName=Files\nExec=nautilus\n");
       },
       registerOnce,
       [](Scene& s, const RunResult& r) {
         EXPECT_EQ(r.exitStatus, 1);
         EXPECT_EQ(r.err, "bundle-register: " + s.canonicalClient() +
                              ": the identifier org.gnome.Nautilus is that of an installed "
                              "application (" +
                              s.systemApplications + "/org.gnome.Nautilus.desktop)\n");
         EXPECT_FALSE(exists(s.world.desktopFile("org.gnome.Nautilus")));
       }},
      {"5: a scheme that an installed application handles stays with it, out of the entry",
       [](Scene& s) {
         s.schemes = {"fwrow", "https"};
         s.makeClient();
         s.world.installSystemApplication("browser", {"text/html", "x-scheme-handler/https"});
       },
       registerOnce,
       [](Scene& s, const RunResult& r) {
         EXPECT_EQ(r.exitStatus, 0);
         EXPECT_EQ(r.err, "bundle-register: warning: " + s.canonicalClient() +
                              ": the scheme https stays with browser.desktop; the bundle is not "
                              "registered for it\n");
         EXPECT_EQ(r.out, s.canonicalClient() + ": registered (URL schemes: fwrow)\n");
         // The refused scheme must be missing in both places that could claim it: no default in
         // the user's list, and no mention in the entry's MimeType. Opening a URL afterwards shows
         // that the desktop's own lookup still reaches the browser.
         EXPECT_TRUE(s.defaults("https").empty());
         EXPECT_EQ(s.defaults("fwrow"), std::vector<std::string>{"com.example.client.desktop"});
         EXPECT_EQ(registration::desktop::entryValue(readFile(s.world.desktopFile(s.identifier)),
                                                     "MimeType"),
                   "x-scheme-handler/fwrow;");
         expectOpensIn(s, "https://example.org/", s.world.root / "system-browser");
       }},
      {"7: an AppDisplayName that is not UTF-8 is refused, nothing written",
       [](Scene& s) { s.makeClient(rawExtensionInfo("Bad\xff\xfe", "Fernwatch")); }, registerOnce,
       [](Scene& s, const RunResult& r) {
         EXPECT_EQ(r.exitStatus, 1);
         // The bytes 0xFF and 0xFE, which this row puts in the name, occur in no valid UTF-8 text.
         EXPECT_NE(r.err.find("AppDisplayName is not UTF-8"), std::string::npos) << r.err;
         EXPECT_FALSE(exists(s.actions));
         EXPECT_FALSE(exists(s.world.desktopFile(s.identifier)));
       }},
      {"7: an extension executable name that is not UTF-8 is refused",
       [](Scene& s) {
         s.makeClient(rawExtensionInfo("Client", "Fern\xc0\xafwatch"));
         // makeClient() installed the program as Fernwatch only, so a copy under the odd name is
         // needed for the Info.plist to name a real executable. The refusal then rests on the
         // bytes of the name: 0xC0 0xAF is a two-byte spelling of '/', which UTF-8 forbids as
         // longer than needed.
         copyExecutable(binDir() + "/Fernwatch",
                        s.client +
                            "/Contents/PlugIns/FinderSync.appex/Contents/MacOS/"
                            "Fern\xc0\xafwatch");
       },
       registerOnce,
       [](Scene& s, const RunResult& r) {
         EXPECT_EQ(r.exitStatus, 1);
         EXPECT_NE(r.err.find("the extension's path is not UTF-8"), std::string::npos) << r.err;
         EXPECT_FALSE(exists(s.actions));
       }},
      {"8: a mimeapps.list linked out of the XDG folders is left as it is, with one line",
       [](Scene& s) {
         s.makeClient();
         // The folder dotfiles lies beside the private XDG folders and not inside them, so
         // following the link would mean writing outside the data and configuration folders.
         writeFile(s.world.root / "dotfiles/mimeapps.list", "[Added Associations]\n");
         linkTo(s.world.root / "dotfiles/mimeapps.list", s.world.mimeappsList());
       },
       registerOnce,
       [](Scene& s, const RunResult& r) {
         // Leaving the list alone is a warning, not a failure, so the run still succeeds.
         EXPECT_EQ(r.exitStatus, 0) << r.err;
         EXPECT_EQ(r.err, "bundle-register: warning: " + s.world.mimeappsList() +
                              " is a link and it names " +
                              canonical(s.world.root / "dotfiles/mimeapps.list") + ", outside " +
                              s.world.dataHome + " and " + s.world.configHome +
                              "; it is left as it is and not written\n");
         EXPECT_TRUE(fs::is_symlink(s.world.mimeappsList()));
         EXPECT_EQ(readFile(s.world.root / "dotfiles/mimeapps.list"), "[Added Associations]\n");
       }},
      {"8: a linked mimeapps.list in a configuration folder kept in dotfiles is written through",
       [](Scene& s) {
         s.makeClient();
         // fs::remove takes away a folder only when it is empty, so this has to come before
         // anything is written to the configuration folder. The name is then free for the link
         // made below.
         fs::remove(s.world.configHome);
         writeFile(s.world.root / "dotfiles/config/lists/mimeapps.list", "[Added Associations]\n");
         linkTo(s.world.root / "dotfiles/config", s.world.configHome);
         // A relative target is resolved from the folder that holds the link, here
         // dotfiles/config, so it names the list written above. That file lies inside the
         // configuration folder once both are resolved, which is what sets this row apart from the
         // one before.
         fs::create_symlink("lists/mimeapps.list", s.world.mimeappsList());
       },
       registerOnce,
       [](Scene& s, const RunResult& r) {
         EXPECT_EQ(r.exitStatus, 0) << r.err;
         EXPECT_EQ(r.err, "");
         EXPECT_TRUE(fs::is_symlink(s.world.configHome));
         // Renaming a new file over the link's own name would have replaced the link with a plain
         // file. It must still be a link, with the new default in the file behind it.
         EXPECT_TRUE(fs::is_symlink(s.world.mimeappsList()));
         EXPECT_EQ(readFile(s.world.root / "dotfiles/config/lists/mimeapps.list"),
                   "[Added Associations]\n[Default Applications]\n"
                   "x-scheme-handler/fwrow=com.example.client.desktop;\n");
         expectOpensIn(s, "fwrow://open?arg=%2Ftmp", s.recorder());
       }},
      {"8: a changed extension identifier leaves no old file or button, and -u takes all",
       [](Scene& s) {
         s.makeClient();
         ASSERT_EQ(s.registered().exitStatus, 0);
         // Only the Info.plist changes; the bundle's path and its client identifier stay. The
         // second registration therefore has to find the old activation file and button although
         // the bundle no longer mentions their identifier.
         s.extensionId = "com.example.client.Renamed";
         writeInfoPlist(s.client + "/Contents/PlugIns/FinderSync.appex",
                        extensionInfo("Client", s.schemes, s.extensionId));
       },
       registerOnce,
       [](Scene& s, const RunResult& r) {
         EXPECT_EQ(r.exitStatus, 0) << r.err;
         EXPECT_FALSE(exists(s.serviceFile("com.example.client.FinderSync")));
         EXPECT_TRUE(exists(s.serviceFile("com.example.client.Renamed")));
         std::string text = readFile(s.actions);
         // Exactly one action means that the old button was replaced and not joined by a second.
         EXPECT_EQ(count(text, "<action>"), 1u) << text;
         EXPECT_NE(text.find("fernwatch-com.example.client.Renamed"), std::string::npos);
         RunResult undo = s.world.bundleRegister({"-u", s.canonicalClient()});
         EXPECT_EQ(undo.exitStatus, 0) << undo.err;
         EXPECT_FALSE(exists(s.serviceFile("com.example.client.Renamed")));
         // The file held nothing but our button, so taking that back removes the file as well.
         EXPECT_FALSE(exists(s.actions));
       }},
      {"8: </actions> in a trailing comment and a commented-out copy of ours stay comments",
       [](Scene& s) {
         s.makeClient();
         // The comment sets two traps for a plain text search: its "</actions>" is the last in the
         // file, and its unique-id is the one our button will have. Inserting before the last
         // closing tag, or treating the commented action as ours, would change the user's comment.
         writeFile(s.actions, kUserActions +
                                  "<!-- <action><unique-id>fernwatch-com.example.client.FinderSync"
                                  "</unique-id></action> </actions> -->\n");
       },
       registerOnce,
       [](Scene& s, const RunResult& r) {
         EXPECT_EQ(r.exitStatus, 0) << r.err;
         std::string text = readFile(s.actions);
         std::string comment =
             "<!-- <action><unique-id>fernwatch-com.example.client.FinderSync</unique-id>"
             "</action> </actions> -->\n";
         EXPECT_TRUE(text.ends_with("</action>\n</actions>\n" + comment)) << text;
         RunResult undo = s.world.bundleRegister({"-u", s.canonicalClient()});
         EXPECT_EQ(undo.exitStatus, 0) << undo.err;
         // After -u the file is again, byte for byte, what the user had, comment included.
         EXPECT_EQ(readFile(s.actions), kUserActions + comment);
       }},
      {"8: the user's other defaults that name the client stay",
       [](Scene& s) {
         s.makeClient();
         // The client's desktop id stands here under a type that registration does not handle.
         // Clearing every mention of the id, instead of only those under its own schemes, would
         // lose the user's choice for image/png.
         writeFile(
             s.world.mimeappsList(),
             "[Default Applications]\nimage/png=com.example.client.desktop;display.desktop\n");
       },
       registerOnce,
       [](Scene& s, const RunResult& r) {
         EXPECT_EQ(r.exitStatus, 0) << r.err;
         EXPECT_EQ(readFile(s.world.mimeappsList()),
                   "[Default Applications]\nimage/png=com.example.client.desktop;display.desktop\n"
                   "x-scheme-handler/fwrow=com.example.client.desktop;\n");
       }},
      {"8: CRLF files keep their line ends",
       [](Scene& s) {
         s.makeClient();
         writeFile(s.world.mimeappsList(), "[Added Associations]\r\ntext/plain=ed.desktop;\r\n");
         std::string crlf;
         // kUserActions has no '\r' of its own, so turning each '\n' into "\r\n" gives a file
         // without a bare line end. Any bare one found afterwards was added by registration.
         for (char c : kUserActions) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
         writeFile(s.actions, crlf);
       },
       registerOnce,
       [](Scene& s, const RunResult& r) {
         EXPECT_EQ(r.exitStatus, 0) << r.err;
         std::string list = readFile(s.world.mimeappsList());
         EXPECT_FALSE(hasBareNewline(list)) << list;
         EXPECT_FALSE(hasBareNewline(readFile(s.actions)));
         // The defaults must still be readable, so a '\r' may not end up as part of the desktop
         // id.
         EXPECT_EQ(s.defaults("fwrow"), std::vector<std::string>{"com.example.client.desktop"});
       }},
      {"Thunar's system actions seed the user's first uca.xml, and -u gives the folder back",
       [](Scene& s) {
         s.makeClient();
         // The file goes to the system's configuration folder and the user has none. Thunar reads
         // one uca.xml, so a user's file with only our button would hide the system's actions; the
         // new file has to start from a copy of them.
         writeFile(s.world.configDirs + "/Thunar/uca.xml", kUserActions);
       },
       registerOnce,
       [](Scene& s, const RunResult& r) {
         EXPECT_EQ(r.exitStatus, 0) << r.err;
         std::string text = readFile(s.actions);
         // The expected start is everything before the closing tag, because our action is inserted
         // just there and the tag then follows it.
         EXPECT_TRUE(text.starts_with(kUserActions.substr(0, kUserActions.rfind("</actions>"))))
             << text;
         EXPECT_NE(text.find("fernwatch-com.example.client.FinderSync"), std::string::npos);
         RunResult undo = s.world.bundleRegister({"-u", s.canonicalClient()});
         EXPECT_EQ(undo.exitStatus, 0) << undo.err;
         // With our button gone, what remains is only the system's content. The file is then
         // removed, not kept as a copy that would hide later changes to the system's.
         EXPECT_FALSE(exists(s.actions)) << "the system's actions show again";
       }},
      {"a user's edit after a seeded registration survives -u",
       [](Scene& s) {
         s.makeClient();
         writeFile(s.world.configDirs + "/Thunar/uca.xml", kUserActions);
         ASSERT_EQ(s.registered().exitStatus, 0);
         std::string text = readFile(s.actions);
         // This edit is what separates the row from the one before: the remaining content no
         // longer equals the system's file, so -u has to keep it and remove our button alone.
         text.insert(text.find("<action>"), "<action><unique-id>mine</unique-id></action>\n");
         writeFile(s.actions, text);
       },
       [](Scene& s) {
         return s.world.bundleRegister({"-u", s.canonicalClient()});
       },
       [](Scene& s, const RunResult& r) {
         EXPECT_EQ(r.exitStatus, 0) << r.err;
         std::string expected = kUserActions;
         expected.insert(expected.find("<action>"),
                         "<action><unique-id>mine</unique-id></action>\n");
         EXPECT_EQ(readFile(s.actions), expected);
       }},
  };
  runRows(rows);
}

// A foreign action file under the name the extension's would have, in the
// data folder's `folder` (kio/servicemenus or file-manager/actions).
const std::string kForeignAction =
    "[Desktop Entry]\nType=Service\nName=Their Menu\nActions=x;\n\n"
    "[Desktop Action x]\nName=Do their thing\nExec=/usr/bin/their-tool %f\n";

// Builds the same row for two folders. The lambdas outlive this call inside the returned Row, so
// they capture `folder` by value; that copies the pointer, which stays valid because callers pass
// string literals.
Row foreignActionFileRow(const char* name, const char* folder) {
  return {name,
          [folder](Scene& s) {
            s.makeClient();
            writeFile(s.world.dataHome + "/" + folder + "/fernwatch-" + s.extensionId + ".desktop",
                      kForeignAction, 0755);
          },
          registerOnce,
          [folder](Scene& s, const RunResult& r) {
            std::string path =
                s.world.dataHome + "/" + folder + "/fernwatch-" + s.extensionId + ".desktop";
            EXPECT_EQ(r.exitStatus, 1);
            // The file has the name that registration would write, so the refusal rests on its
            // content. The message quotes the file's Name to tell the user whose it is.
            EXPECT_EQ(r.err, "bundle-register: " + path +
                                 " belongs to another program (Name=Their Menu); it is left as "
                                 "it is\n");
            EXPECT_EQ(readFile(path), kForeignAction);
            EXPECT_FALSE(exists(s.world.desktopFile(s.identifier))) << "nothing written for it";
            EXPECT_FALSE(exists(s.serviceFile(s.extensionId)));
            EXPECT_FALSE(exists(s.actions));
            s.world.bundleRegister({"-u", s.canonicalClient()});
            EXPECT_EQ(readFile(path), kForeignAction);
          }};
}

TEST(RegistrationRows, NoUserFileEmptiedNoForeignFileTakenNoSchemeTaken) {
  // Rows capture this by reference, so it has to live until runRows() returns at the end of the
  // test.
  const std::string picture = "the user's own picture";
  const Row rows[] = {
      {"1: a picture linked as the icon in another size survives registering twice and -u",
       [&](Scene& s) {
         // Must come before makeClient(), which puts the icon into the bundle only when this is
         // not empty. A 48 pixel picture belongs in the theme's 48x48 folder, so the link at
         // 256x256 is not in the way of the bundle's own icon.
         s.icon = pngOfSize(48);
         s.makeClient();
         writeFile(s.world.root / "Pictures/my-logo.png", picture);
         linkTo(s.world.root / "Pictures/my-logo.png", s.themeIcon("256x256"));
       },
       [](Scene& s) {
         // Registering twice matters because the second run meets the files of the first and may
         // tidy them up. Any write that went through the link in that step would change the
         // picture it names.
         EXPECT_EQ(s.registered().exitStatus, 0);
         EXPECT_EQ(s.registered().exitStatus, 0);
         return unregister(s);
       },
       [&](Scene& s, const RunResult& r) {
         EXPECT_EQ(r.exitStatus, 0) << r.err;
         EXPECT_EQ(readFile(s.world.root / "Pictures/my-logo.png"), picture);
         EXPECT_TRUE(fs::is_symlink(s.themeIcon("256x256")));
         EXPECT_FALSE(exists(s.themeIcon("48x48")));
       }},
      {"1: a picture linked where the bundle's icon goes stays whole, with one line",
       [&](Scene& s) {
         s.icon = pngOfSize(48);
         s.makeClient();
         writeFile(s.world.root / "Pictures/my-logo.png", picture);
         linkTo(s.world.root / "Pictures/my-logo.png", s.themeIcon("48x48"));
       },
       registerOnce,
       [&](Scene& s, const RunResult& r) {
         EXPECT_EQ(r.exitStatus, 0) << r.err;
         EXPECT_EQ(r.err, "bundle-register: warning: " + s.themeIcon("48x48") +
                              " is not an icon this registration installed; it is left as it "
                              "is, and the entry shows it\n");
         EXPECT_EQ(readFile(s.world.root / "Pictures/my-logo.png"), picture);
         // The icon's place being taken costs a warning and nothing more: the entry still works
         // and opens the client.
         expectOpensIn(s, "fwrow://open?arg=%2Fa", s.recorder());
         EXPECT_EQ(unregister(s).exitStatus, 0);
         EXPECT_EQ(readFile(s.world.root / "Pictures/my-logo.png"), picture);
         EXPECT_TRUE(fs::is_symlink(s.themeIcon("48x48")));
       }},
      {"1: removing a desktop entry kept as a link removes the link, not the file it names",
       [](Scene& s) {
         s.makeClient();
         ASSERT_EQ(s.registered().exitStatus, 0);
         std::string kept = s.world.root / "dotfiles/client.desktop";
         makeDirectories(fs::path(kept).parent_path());
         // The entry moves to another folder and a link takes its place, as for a user who keeps
         // such files together. The mark that names the bundle moves with the content, so -u still
         // recognizes the entry through the link.
         fs::rename(s.world.desktopFile(s.identifier), kept);
         fs::create_symlink(kept, s.world.desktopFile(s.identifier));
       },
       unregister,
       [](Scene& s, const RunResult& r) {
         EXPECT_EQ(r.exitStatus, 0) << r.err;
         // is_symlink looks at the link itself, whereas an ordinary existence test follows it. The
         // mark still found in the kept file shows that it was neither removed nor emptied.
         EXPECT_FALSE(fs::is_symlink(s.world.desktopFile(s.identifier)));
         std::string kept = readFile(s.world.root / "dotfiles/client.desktop");
         EXPECT_NE(kept.find("X-Brackwell-Bundle="), std::string::npos) << kept;
       }},
      {"2: the user's own icon files of the identifier, in other folders, survive",
       [](Scene& s) {
         s.icon = pngOfSize(48);
         s.makeClient();
         writeFile(s.themeIcon("64x64"), "the user's 64");
         writeFile(s.themeIcon("scalable", "svg"), "<svg>the user's</svg>");
       },
       [](Scene& s) {
         EXPECT_EQ(s.registered().exitStatus, 0);
         // Checked here, between the two runs, because -u takes the icon away again before `check`
         // sees the scene.
         EXPECT_EQ(readFile(s.themeIcon("48x48")), pngOfSize(48));
         return unregister(s);
       },
       [](Scene& s, const RunResult& r) {
         EXPECT_EQ(r.exitStatus, 0) << r.err;
         EXPECT_EQ(readFile(s.themeIcon("64x64")), "the user's 64");
         EXPECT_EQ(readFile(s.themeIcon("scalable", "svg")), "<svg>the user's</svg>");
         EXPECT_FALSE(exists(s.themeIcon("48x48")));
       }},
      {"2: an icon the user put in place of the installed one stays through -u",
       [](Scene& s) {
         s.icon = pngOfSize(48);
         s.makeClient();
         ASSERT_EQ(s.registered().exitStatus, 0);
         // The replacement has the same name and the same size in pixels but other bytes, so
         // neither of the first two can serve as proof that the icon is ours.
         writeFile(s.themeIcon("48x48"), pngOfSize(48, "the user's own drawing"));
       },
       unregister,
       [](Scene& s, const RunResult& r) {
         EXPECT_EQ(r.exitStatus, 0) << r.err;
         EXPECT_EQ(readFile(s.themeIcon("48x48")), pngOfSize(48, "the user's own drawing"));
         EXPECT_FALSE(exists(s.world.desktopFile(s.identifier)));
       }},
      {"2: an icon installed before icons were recorded is still ours by its bytes",
       [](Scene& s) {
         s.icon = pngOfSize(48);
         s.makeClient();
         ASSERT_EQ(s.registered().exitStatus, 0);
         std::string entry = readFile(s.world.desktopFile(s.identifier));
         // Cuts the entry from the icon record to its end, leaving the keys before it. With no
         // record to go by, -u has to compare the installed icon with the one in the bundle.
         entry = entry.substr(0, entry.find("X-Brackwell-Icons="));
         writeFile(s.world.desktopFile(s.identifier), entry);
       },
       unregister,
       [](Scene& s, const RunResult& r) {
         EXPECT_EQ(r.exitStatus, 0) << r.err;
         EXPECT_FALSE(exists(s.themeIcon("48x48")));
       }},
      foreignActionFileRow("3: a Dolphin service menu of another program's under our name is kept",
                           "kio/servicemenus"),
      foreignActionFileRow("3: a PCManFM-Qt action of another program's under our name is kept",
                           "file-manager/actions"),
      {"4: a custom scheme another application lists, with no default anywhere, stays with it",
       [](Scene& s) {
         s.schemes = {"fwrow", "meetx"};
         s.makeClient();
         s.world.installSystemApplication("meetings", {"x-scheme-handler/meetx"});
       },
       registerOnce,
       [](Scene& s, const RunResult& r) {
         EXPECT_EQ(r.exitStatus, 0);
         EXPECT_EQ(r.err, "bundle-register: warning: " + s.canonicalClient() +
                              ": the scheme meetx stays with meetings.desktop; the bundle is not "
                              "registered for it\n");
         EXPECT_EQ(registration::desktop::entryValue(readFile(s.world.desktopFile(s.identifier)),
                                                     "MimeType"),
                   "x-scheme-handler/fwrow;");
         // No default is written for meetx even though nobody had one: being listed in another
         // application's entry is enough to leave the scheme there.
         EXPECT_TRUE(s.defaults("meetx").empty());
         expectOpensIn(s, "meetx://join?code=81c4", s.world.root / "system-meetings");
       }},
      {"4: when the extension's scheme stays with another application, no extension files",
       [](Scene& s) {
         s.makeClient();
         // The extension's schemes are the client's here, since extensionSchemes is empty. Losing
         // fwrow therefore takes away both the client's scheme and the target of the extension's
         // button.
         s.world.installSystemApplication("meetings", {"x-scheme-handler/fwrow"});
       },
       registerOnce,
       [](Scene& s, const RunResult& r) {
         EXPECT_EQ(r.exitStatus, 0);
         EXPECT_EQ(count(r.err, "\n"), 2u) << r.err;
         EXPECT_NE(r.err.find("bundle-register: warning: " + s.canonicalClient() +
                              ": the extension's scheme fwrow stays with meetings.desktop, so "
                              "\"Open in Client\" would open folders in that application; the "
                              "extension's activation file and file-manager actions are not "
                              "written\n"),
                   std::string::npos)
             << r.err;
         EXPECT_FALSE(exists(s.serviceFile(s.extensionId)));
         EXPECT_FALSE(exists(s.actions));
         // The whole folders are missing, not just the files in them, so nothing was prepared for
         // actions that were then dropped.
         EXPECT_FALSE(exists(s.world.dataHome + "/kio/servicemenus"));
         EXPECT_FALSE(exists(s.world.dataHome + "/file-manager/actions"));
         expectOpensIn(s, "fwrow://open?arg=%2Fhome", s.world.root / "system-meetings");
       }},
      {"4: a user who gives the extension's scheme to another application takes its files away",
       [](Scene& s) {
         s.makeClient();
         ASSERT_EQ(s.registered().exitStatus, 0);
         ASSERT_TRUE(exists(s.serviceFile(s.extensionId)));
         // Both steps come after a complete registration, so its files are on disk when the scheme
         // changes hands. Writing the list anew also drops the default that registration had set,
         // which leaves the user's choice as the only one.
         s.world.installSystemApplication("meetings", {"x-scheme-handler/fwrow"});
         writeFile(s.world.mimeappsList(),
                   "[Default Applications]\nx-scheme-handler/fwrow=meetings.desktop;\n");
       },
       registerOnce,
       [](Scene& s, const RunResult& r) {
         EXPECT_EQ(r.exitStatus, 0);
         EXPECT_NE(r.err.find("the extension's scheme fwrow stays with meetings.desktop"),
                   std::string::npos)
             << r.err;
         // Skipping these files is not enough here, unlike in the row before: the second
         // registration has to remove the ones that the first wrote.
         EXPECT_FALSE(exists(s.serviceFile(s.extensionId)));
         EXPECT_FALSE(exists(s.actions));
         EXPECT_FALSE(exists(s.world.dataHome + "/kio/servicemenus/fernwatch-" + s.extensionId +
                             ".desktop"));
         expectOpensIn(s, "fwrow://open?arg=%2Fhome", s.world.root / "system-meetings");
       }},
      {"5: a mimeapps.list whose last line has no line end gets the file's own, \\n",
       [](Scene& s) {
         s.makeClient();
         // The last line ends in a lone '\r' with no '\n' after it. The file's line end is taken
         // from its complete first line, so the '\r' is dropped, "\n" closes the line, and the new
         // group starts on a line of its own.
         writeFile(s.world.mimeappsList(), "[Added Associations]\ntext/plain=ed.desktop;\r");
       },
       registerOnce,
       [](Scene& s, const RunResult& r) {
         EXPECT_EQ(r.exitStatus, 0) << r.err;
         EXPECT_EQ(readFile(s.world.mimeappsList()),
                   "[Added Associations]\ntext/plain=ed.desktop;\n[Default Applications]\n"
                   "x-scheme-handler/fwrow=com.example.client.desktop;\n");
         expectOpensIn(s, "fwrow://open?arg=%2Fa", s.recorder());
       }},
      {"5: -u removes only the folders that registration made",
       [](Scene& s) {
         s.icon = pngOfSize(48);
         s.makeClient();
         // Three folders exist beforehand at different depths, all of them empty of files.
         // Registration has to add only 48x48/apps, so -u may remove that one alone; removing
         // every empty folder on the way up would also take 48x48, which was here first.
         makeDirectories(s.world.dataHome + "/icons/hicolor/64x64/apps");
         makeDirectories(s.world.dataHome + "/icons/hicolor/scalable");
         makeDirectories(s.world.dataHome + "/icons/hicolor/48x48");
         ASSERT_EQ(s.registered().exitStatus, 0);
         ASSERT_TRUE(exists(s.themeIcon("48x48")));
       },
       unregister,
       [](Scene& s, const RunResult& r) {
         EXPECT_EQ(r.exitStatus, 0) << r.err;
         EXPECT_TRUE(fs::is_directory(s.world.dataHome + "/icons/hicolor/64x64/apps"));
         EXPECT_TRUE(fs::is_directory(s.world.dataHome + "/icons/hicolor/scalable"));
         EXPECT_TRUE(fs::is_directory(s.world.dataHome + "/icons/hicolor/48x48"));
         EXPECT_FALSE(exists(s.world.dataHome + "/icons/hicolor/48x48/apps"));
       }},
      {"6: -u gives back the Thunar folder that registration made",
       [](Scene& s) {
         s.makeClient();
         // Guards the row's premise: if the folder were already there, its absence at the end
         // would prove nothing about who made it.
         ASSERT_FALSE(exists(s.world.configHome + "/Thunar"));
         ASSERT_EQ(s.registered().exitStatus, 0);
         ASSERT_TRUE(exists(s.actions));
       },
       unregister,
       [](Scene& s, const RunResult& r) {
         EXPECT_EQ(r.exitStatus, 0) << r.err;
         EXPECT_FALSE(exists(s.world.configHome + "/Thunar"));
       }},
      {"7: -u leaves the Thunar folder it found",
       [](Scene& s) {
         s.makeClient();
         // The counterpart of the row before: the folder is just as empty after -u, but it was
         // there before registration and so has to stay.
         makeDirectories(s.world.configHome + "/Thunar");
         ASSERT_EQ(s.registered().exitStatus, 0);
         ASSERT_TRUE(exists(s.actions));
       },
       unregister,
       [](Scene& s, const RunResult& r) {
         EXPECT_EQ(r.exitStatus, 0) << r.err;
         EXPECT_FALSE(exists(s.actions));
         EXPECT_TRUE(fs::is_directory(s.world.configHome + "/Thunar"));
       }},
  };
  runRows(rows);
}

TEST(RegistrationRows, AWaitForTheLockIsToldAfterASecondThenGoesOn) {
  // What happens at the lock's bound is the lock's own test, with short bounds.
  struct Case {
    const char* name;
    bool undo;
  } cases[] = {{"registration", false}, {"removal", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    scene.makeClient();
    if (c.undo) {
      // A removal needs something to remove, so the bundle is registered before the lock is taken.
      // That run has ended by then and holds no lock that would block the test.
      ASSERT_EQ(scene.registered().exitStatus, 0);
    }
    std::string waitLine = "bundle-register: waiting for the lock on " + scene.world.configHome +
                           ", which another registration holds (giving up after 30 seconds)\n";
    // Another registration holds the lock: the configuration folder's own flock.
    int held = open(scene.world.configHome.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    std::vector<std::string> argv{"bundle-register", scene.canonicalClient()};
    // Position 0 holds the program's name, so the option goes in at 1 and the command reads:
    // bundle-register -u <client>.
    if (c.undo) argv.insert(argv.begin() + 1, "-u");
    Process waiting(binDir() + "/bundle-register", argv, scene.world.environment());
    // Compares all of the error output so far, so the line must come while the lock is still held,
    // and nothing else may come with it.
    EXPECT_TRUE(eventually([&] { return waiting.errSoFar() == waitLine; }));
    // While it waits, the program has changed nothing: the entry is still missing for a
    // registration and still there for a removal, which is the value of c.undo in both cases.
    // After the unlock the same test expects the opposite.
    EXPECT_EQ(exists(scene.world.desktopFile(scene.identifier)), c.undo);
    ASSERT_EQ(flock(held, LOCK_UN), 0);
    RunResult result = waiting.wait();
    EXPECT_EQ(result.exitStatus, 0);
    // The same text as before the unlock, so the notice was printed once and the rest of the run
    // added no warning.
    EXPECT_EQ(result.err, waitLine);
    EXPECT_EQ(exists(scene.world.desktopFile(scene.identifier)), !c.undo);
    close(held);
  }
}

TEST(RegistrationRows, TwoRegistrarsSideBySideLoseNothing) {
  RegistryWorld world;
  constexpr int kPerRegistrar = 12;
  std::vector<std::string> bundles[2];
  for (int side = 0; side < 2; ++side) {
    for (int i = 0; i < kPerRegistrar; ++i) {
      // Side 1 with i = 3 gives the name c1x3, hence the bundle c1x3.app, the identifier
      // com.example.c1x3 and the scheme sc1x3. No two bundles share any of these, so each leaves
      // its own traces in the shared files.
      std::string name = "c" + std::to_string(side) + "x" + std::to_string(i);
      std::string client = world.root / (name + ".app");
      writeRecordingBundle(client, clientInfo("com.example." + name, {"s" + name}));
      copyExecutable(binDir() + "/Fernwatch",
                     client + "/Contents/PlugIns/FinderSync.appex/Contents/MacOS/Fernwatch");
      writeInfoPlist(client + "/Contents/PlugIns/FinderSync.appex",
                     extensionInfo(name, {"s" + name}, "com.example." + name + ".FinderSync"));
      bundles[side].push_back(canonical(client));
    }
  }
  // One registrar per bundle, two at a time: each reads, changes and writes
  // back the same mimeapps.list and uca.xml.
  auto registrar = [&](int side) {
    std::string script =
        "set -e; for b in \"$@\"; do \"" + binDir() + "/bundle-register\" \"$b\"; done";
    // The second "sh" becomes $0 of the script, so "$@" begins with the first bundle; without it
    // that bundle would be skipped. `set -e` ends the loop at the first failing run, and the
    // shell's exit status then reports it.
    std::vector<std::string> argv{"sh", "-c", script, "sh"};
    argv.insert(argv.end(), bundles[side].begin(), bundles[side].end());
    return std::make_unique<Process>("/bin/sh", argv, world.environment());
  };
  auto first = registrar(0);
  // Both are started before either is waited for; otherwise they would run one after the other and
  // never compete for the files.
  auto second = registrar(1);
  RunResult a = first->wait(std::chrono::seconds(120));
  RunResult b = second->wait(std::chrono::seconds(120));
  ASSERT_EQ(a.exitStatus, 0) << a.err;
  ASSERT_EQ(b.exitStatus, 0) << b.err;
  std::string list = readFile(world.mimeappsList());
  std::string actions = readFile(world.configHome + "/Thunar/uca.xml");
  for (const auto& side : bundles) {
    for (const std::string& bundle : side) {
      std::string name = fs::path(bundle).stem();
      // The "=" after the scheme keeps c0x1 from matching the line of c0x10. The dot after the
      // name does the same in the searches below.
      EXPECT_NE(list.find("x-scheme-handler/s" + name + "=com.example." + name + ".desktop;"),
                std::string::npos)
          << name;
      EXPECT_NE(actions.find("fernwatch-com.example." + name + ".FinderSync"), std::string::npos)
          << name;
    }
  }
  // Removal beside re-registration: every removed bundle goes, every other stays.
  auto remover = [&](int side) {
    std::string script =
        "set -e; for b in \"$@\"; do \"" + binDir() + "/bundle-register\" -u \"$b\"; done";
    std::vector<std::string> argv{"sh", "-c", script, "sh"};
    argv.insert(argv.end(), bundles[side].begin(), bundles[side].end());
    return std::make_unique<Process>("/bin/sh", argv, world.environment());
  };
  // The earlier processes have both been waited for, so replacing them here ends nothing that
  // still runs. Side 1 is registered again while side 0 is removed, so both rewrite the same two
  // files.
  first = remover(0);
  second = registrar(1);
  a = first->wait(std::chrono::seconds(120));
  b = second->wait(std::chrono::seconds(120));
  ASSERT_EQ(a.exitStatus, 0) << a.err;
  ASSERT_EQ(b.exitStatus, 0) << b.err;
  list = readFile(world.mimeappsList());
  actions = readFile(world.configHome + "/Thunar/uca.xml");
  for (int side = 0; side < 2; ++side) {
    for (const std::string& bundle : bundles[side]) {
      std::string name = fs::path(bundle).stem();
      // Side 0 was removed and side 1 registered again. Both directions are checked: a lost update
      // could bring a removed bundle back as well as drop one that should stay.
      bool kept = side == 1;
      EXPECT_EQ(list.find("com.example." + name + ".desktop") != std::string::npos, kept) << name;
      EXPECT_EQ(actions.find("fernwatch-com.example." + name + ".FinderSync") != std::string::npos,
                kept)
          << name;
    }
  }
}

TEST(RegistrationRows, TheExtensionStartsFromAnyFolderThroughARealDbusDaemon) {
  // Row 6: quotes and backslashes in the bundle's path reach dbus-daemon's
  // reading of the activation file's Exec as they are.
  const std::string folders[] = {"John's Apps", "back\\slash", "q\"uote $HOME `x` 100%"};
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    Scene scene;
    scene.client = scene.world.root / (folder + "/Client.app");
    scene.makeClient();
    RunResult result = scene.registered();
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // Started after the registration, so the activation file is already in the folder that this
    // private bus takes its services from.
    PrivateSessionBus bus(scene.services, scene.world.environment());
    GDBusConnection* connection = bus.connect();
    GError* error = nullptr;
    // Nothing owns the extension's name on this bus yet, so the call itself makes the daemon start
    // the program named in the activation file. The flags leave that automatic start on, and the
    // 20000 milliseconds cover it. A reply that is not three strings comes back as an error.
    GVariant* reply = g_dbus_connection_call_sync(
        connection, scene.extensionId.c_str(), common::extension_protocol::kObjectPath,
        common::extension_protocol::kInterface, "ToolbarItem", nullptr, G_VARIANT_TYPE("(sss)"),
        G_DBUS_CALL_FLAGS_NONE, 20000, nullptr, &error);
    EXPECT_TRUE(reply) << (error ? error->message : "") << bus.errSoFar();
    // A call ends with either a reply or an error, and the caller owns whichever it got, as well
    // as the connection. The message has been read by now, so the error can go.
    if (reply) g_variant_unref(reply);
    if (error) g_error_free(error);
    g_object_unref(connection);
  }
}
