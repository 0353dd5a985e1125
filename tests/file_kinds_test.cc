// Each kind of file registration writes, planned over files held in memory
// (path -> text) for a client: one table per kind, what it reads through the
// same two rounds as on the disk, what it refuses, what it writes and
// removes, and the warnings it gives. What only the real program shows (a
// FIFO, a link, a mode kept, no temporary file left) is in the tests that
// run it on real folders. One snapshot serves every bundle of a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "registration/action_files.h"
#include "registration/desktop_entry.h"
#include "registration/extension_files.h"
#include "registration/plan.h"
#include "registration/snapshot.h"
#include "registration/thunar_actions.h"

using namespace registration;

namespace {

// In the order the rows use them: the user's data folder, the user's config folder, the system's
// data folders and the system's config folders. The paths are made up and answered for by Memory,
// so expected texts can spell them out.
const Places kPlaces{"/d", "/c", {"/sys"}, {"/etc/xdg"}};
const std::string kBundle = "/Apps/S.app";
const std::string kOtherBundle = "/Apps/O.app";
// Ends in a newline so that it can be put between other lines of an entry. Together with
// X-Brackwell-Bundle it makes an action file count as written by registration; the bundle key
// without it does not.
const std::string kMarker = "X-Zephrane-FinderSync=true\n";

// Files in memory: a path and its text, or, for a path in `unreadable`, the
// line why it cannot be read; a folder is there when something lies below it.
struct Files {
  // The rows fill this struct by position, as in {{}, {}, {"thunar"}} for an installed Thunar and
  // no files, so the order of the fields matters to every table below.
  std::map<std::string, std::string> texts;
  // The line is passed on word for word as the problem of the read, and the expected refusals and
  // warnings contain it unchanged.
  std::map<std::string, std::string> unreadable = {};
  // Names of programs for which `installed` answers yes. Without "thunar" here, no list of Thunar
  // actions is made where there is none.
  std::set<std::string> programs = {};
  // A row about a deleted bundle gives {kOtherBundle} here, which leaves kBundle out. Files that
  // name the missing bundle may still be among the texts.
  std::set<std::string> bundles = {kBundle, kOtherBundle};  // the bundle folders there
};

// Keeps a reference, so the Files must outlive it, and a change made to them later is seen by the
// next call. The last test relies on this to add a file between two reads.
class Memory : public FileSource {
 public:
  explicit Memory(const Files& files) : files_(files) {}

  // Gives one of three answers: a regular file with its text, something of another kind with the
  // problem why it cannot be read, or, for a path in neither map, the default state, which stands
  // for a file that is not there. A path in both maps counts as readable.
  FileState read(const std::string& path) override {
    FileState state;
    if (auto text = files_.texts.find(path); text != files_.texts.end()) {
      state.kind = FileState::Kind::regular;
      state.read = std::optional<std::string>(text->second);
    } else if (auto why = files_.unreadable.find(path); why != files_.unreadable.end()) {
      state.kind = FileState::Kind::other;
      state.read = common::Problem{why->second};
    }
    return state;
  }

  std::vector<std::string> list(const std::string& folder, const std::string& extension,
                                bool recursive) override {
    // A set, because several files below one subfolder give the same entry when the listing is not
    // recursive. It also makes the result sorted, whichever map a path came from.
    std::set<std::string> found;
    for (const std::string& path : paths()) {
      // The slash keeps a folder whose name merely begins the same way out: /d/applications-old/x
      // is not below /d/applications.
      if (!path.starts_with(folder + "/")) continue;
      std::string entry = path;
      // Cuts the path after the first name below the folder. For /d/icons and
      // /d/icons/hicolor/x.png the search starts at 9, finds the slash at 16 and leaves
      // /d/icons/hicolor. A file directly in the folder has no further slash, and substr with npos
      // keeps the whole path.
      if (!recursive) entry = path.substr(0, path.find('/', folder.size() + 1));
      if (extension.empty() || entry.ends_with(extension)) found.insert(entry);
    }
    return {found.begin(), found.end()};
  }

  // Folders are not stored; one exists when some path begins with it and a slash. Paths that
  // cannot be read count as well, since they are there. The second argument makes no difference in
  // memory.
  bool there(const std::string& path, bool) override {
    for (const std::string& each : paths()) {
      if (each == path || each.starts_with(path + "/")) return true;
    }
    return false;
  }
  bool installed(const std::string& name) override { return files_.programs.contains(name); }
  // Answers from the set of bundles alone, not from the texts, so a row can hold files that lie
  // inside or name a bundle and still say that the bundle is gone.
  bool isFolder(const std::string& path) override { return files_.bundles.contains(path); }

 private:
  // The readable paths followed by the unreadable ones; the order carries no meaning, as `list`
  // sorts and `there` just searches.
  std::vector<std::string> paths() const {
    std::vector<std::string> all;
    for (const auto& [path, text] : files_.texts) all.push_back(path);
    for (const auto& [path, why] : files_.unreadable) all.push_back(path);
    return all;
  }
  const Files& files_;
};

// The executable is always the bundle's path with /F, so expected texts can spell it out, as in
// Exec="/Apps/S.app/F" --serve. "Open in S" is the toolbar item's tool tip and becomes the name of
// the Thunar action.
Extension extensionOf(const std::string& bundle, const std::string& identifier) {
  return {identifier, bundle + "/F", "S", "Open in S"};
}

// A client with an extension (none for `extension` ""), as the registration resolves it.
Client clientAt(const std::string& bundle, const std::string& identifier = "com.example.sample",
                const std::string& extension = "com.example.sample.FinderSync") {
  Client client;
  // The argument as typed, as given and as resolved are one path here, so messages that begin with
  // the path read the same whichever of the three they use.
  client.argument = client.given = client.bundlePath = bundle;
  client.identifier = identifier;
  client.name = "Sample";
  client.executable = bundle + "/Contents/MacOS/Sample";
  // With "" the field stays unset, which means a client without an extension, unlike one whose
  // extension is unusable. Nothing is then written for D-Bus, Thunar or the action menus.
  if (!extension.empty()) client.extension = extensionOf(bundle, extension);
  // Says that the extension's executable is there. Memory has no file at that path, so the rows
  // set this answer on the client instead.
  client.extensionRuns = true;
  return client;
}

// A client to take back: only its path is known.
Client removing(const std::string& bundle) {
  // No identifier, name or extension is set. What a removal finds out about them has to come from
  // the files on hand, which is why the removal rows list an activation file or an entry.
  Client client;
  client.argument = client.given = client.bundlePath = bundle;
  return client;
}

// Runs both halves as one: the snapshot does the reading through Memory, and `plan` gets the
// snapshot without the file source. The Memory can therefore be a local that ends with the call.
Plan planned(const Files& files, const Client& client, Mode mode, bool force = false) {
  Memory memory(files);
  return plan(takeSnapshot(kPlaces, client, mode, memory), client, kPlaces, mode, force);
}

// The changes of `made` below `folder`: the path below it, and the text
// written ("-" for a file removed).
using Changes = std::map<std::string, std::string>;
// Paths are made relative so that the rows stay short: a change to /d/dbus-1/services/x.service,
// looked at from that folder, has the key x.service. Changes elsewhere are left out, and of two
// changes to one path the later would show.
Changes changesIn(const Plan& made, const std::string& folder) {
  Changes found;
  for (const FileChange& change : made.changes) {
    if (!change.path.starts_with(folder + "/")) continue;
    found[change.path.substr(folder.size() + 1)] = change.contents.value_or("-");
  }
  return found;
}

// Brings the refusal down to its line, so that it can be compared with a row's optional text; no
// value means the plan went through.
std::optional<std::string> refusalOf(const Plan& made) {
  if (!made.refusal) return std::nullopt;
  return made.refusal->line;
}

// What every table row says: the files, the client and what is done, and
// the refusal or the changes in the kind's folder and the warnings.
struct Row {
  // The defaults describe the quiet case. A row of just a name, files and a client expects a
  // registration that is not refused, changes nothing in the folder and gives no warning.
  const char* name;
  Files files;
  Client client;
  Mode mode = Mode::registration;
  std::optional<std::string> refusal = std::nullopt;
  Changes changes = {};
  std::vector<std::string> warnings = {};
};

// `folder` limits the comparison of changes but not that of the refusal or the warnings, which are
// compared for the whole plan. A row about one kind therefore fails too when another kind warns.
// The changes are compared as a whole map, so a write that the row does not name is an error.
void expectRows(const std::vector<Row>& rows, const std::string& folder) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Plan made = planned(row.files, row.client, row.mode);
    EXPECT_EQ(refusalOf(made), row.refusal);
    // A refused plan changes nothing, in any folder.
    if (row.refusal) {
      EXPECT_TRUE(made.changes.empty());
    }
    EXPECT_EQ(changesIn(made, folder), row.changes);
    EXPECT_EQ(made.warnings, row.warnings);
  }
}

const std::string kServices = "/d/dbus-1/services";
const std::string kOurService = "com.example.sample.FinderSync.service";

// Takes the text from the function the registration is tested with. The first row of the table
// below spells the file out by hand and so fixes the format for the rest.
std::string activationFor(const std::string& bundle, const std::string& identifier) {
  return activationFileText(extensionOf(bundle, identifier), bundle);
}

}  // namespace

TEST(FileKinds, ActivationFile) {
  const std::string ours = activationFor(kBundle, "com.example.sample.FinderSync");
  const std::string others = activationFor(kOtherBundle, "com.example.other.FinderSync");
  Client unusable = clientAt(kBundle);
  // In place of an extension the client holds the reason why there is none to use, and this text
  // comes back word for word as the refusal.
  unusable.extension = UnusableExtension{"the extension's bundle identifier is not usable"};
  Client notRunning = clientAt(kBundle);
  notRunning.extensionRuns = false;
  // The rows tell files apart by what is in them and not just by name: a file under our name that
  // lacks our keys stops the registration, whereas one under an earlier identifier that names this
  // bundle is removed. In the refusal for another program, the words in brackets come from that
  // file's own Exec line.
  expectRows(
      {
          {"written for the extension; another program's file stays",
           {{{kServices + "/org.example.Other.service", "[D-BUS Service]\n"}}},
           clientAt(kBundle),
           Mode::registration,
           std::nullopt,
           {{kOurService,
             "[D-BUS Service]\nName=com.example.sample.FinderSync\nExec=\"/Apps/S.app/F\" "
             "--serve\nX-Zephrane-FinderSync=true\nX-Brackwell-Bundle=/Apps/S.app\n"}}},
          {"registered again: nothing changes",
           {{{kServices + "/" + kOurService, ours}}},
           clientAt(kBundle)},
          {"an earlier identifier's goes",
           {{{kServices + "/com.example.old.FinderSync.service",
              activationFor(kBundle, "com.example.old.FinderSync")}}},
           clientAt(kBundle),
           Mode::registration,
           std::nullopt,
           {{"com.example.old.FinderSync.service", "-"}, {kOurService, ours}}},
          {"taken back: ours goes, another program's stays",
           {{{kServices + "/" + kOurService, ours},
             {kServices + "/org.example.Other.service", "[D-BUS Service]\n"}}},
           removing(kBundle),
           Mode::removal,
           std::nullopt,
           {{kOurService, "-"}}},
          {"a bundle that is gone: its own go, another bundle's stay",
           {{{kServices + "/" + kOurService, ours},
             {kServices + "/com.example.other.FinderSync.service", others}},
            {},
            {},
            {kOtherBundle}},
           removing(kBundle),
           Mode::removal,
           std::nullopt,
           {{kOurService, "-"}}},
          {"another program's under our name",
           {{{kServices + "/" + kOurService, "[D-BUS Service]\nName=x\nExec=/x\n"}}},
           clientAt(kBundle),
           Mode::registration,
           kServices + "/" + kOurService +
               " belongs to another program (Exec=/x); it is left as it is"},
          {"an extension that cannot be registered",
           {},
           unusable,
           Mode::registration,
           "the extension's bundle identifier is not usable"},
          {"an extension without its executable",
           {},
           notRunning,
           Mode::registration,
           "the extension has no executable at /Apps/S.app/F"},
          {"no extension: nothing", {}, clientAt(kBundle, "com.example.sample", "")},
      },
      kServices);
}

namespace {

const std::string kUca = "/c/Thunar/uca.xml";
const std::string kUserActions =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<actions>\n"
    "<action>\n"
    "\t<name>Open Terminal Here</name>\n"
    "\t<unique-id>1700000000000000-1</unique-id>\n"
    "</action>\n"
    "</actions>\n";
// What a list made from nothing consists of before our action is merged in. When taking our action
// out leads back to this text, the file is removed and not left behind empty.
const std::string kEmptyActions =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n";

// Calls the same merge the registration uses, so the rows compare whole texts. The value is taken
// without a check: `text` has to be a list with its closing </actions>, otherwise there is nothing
// to merge into.
std::string withOurs(const std::string& text, const std::string& bundle = kBundle,
                     const std::string& identifier = "com.example.sample.FinderSync") {
  return thunar::withAction(text, thunarActionId(identifier),
                            thunarAction(extensionOf(bundle, identifier)))
      .value();
}

}  // namespace

TEST(FileKinds, ThunarActions) {
  // Expected in three rows: as the result of the first registration, as the file that a second one
  // leaves alone, and as the start of a removal that must give kUserActions back byte for byte.
  const std::string merged = withOurs(kUserActions);
  // The action runs the extension's open on the clicked folder, under the toolbar item's words.
  for (const char* holds : {"<name>Open in S</name>", "<description>Open in S</description>",
                            "&apos;/Apps/S.app/F&apos; open --target %f"}) {
    // The strings looked for are in their XML form: the quotes around the program's path appear as
    // &apos; in the file.
    EXPECT_NE(merged.find(holds), std::string::npos) << holds;
  }
  // Differs from kUserActions in having no XML declaration and its action on one line, so a merge
  // that wrote the list anew in its own style would show.
  const std::string system =
      "<actions>\n<action><unique-id>system-1</unique-id></action>\n</actions>\n";
  // Ours is merged first and the other bundle's after it. Taking ours out must give the text that
  // merging the other one straight into kUserActions gives, with no trace left between the two.
  const std::string both = withOurs(merged, kOtherBundle, "com.example.other.FinderSync");
  // Part of the removal rows because the client to take back has only its path. This file holds
  // both that path and the extension's identifier, which is what the id of the Thunar action is
  // made from.
  const std::string ourService = kServices + "/" + kOurService;
  const std::string ours = activationFor(kBundle, "com.example.sample.FinderSync");
  // The folder made for the list is on the entry's record, and goes with the entry.
  Plan made = planned({{}, {}, {"thunar"}}, clientAt(kBundle), Mode::registration);
  // `at` throws when the plan has no such entry, so the test ends here and not with a confusing
  // comparison later.
  const std::string entry = changesIn(made, "/d/applications").at("com.example.sample.desktop");
  EXPECT_EQ(desktop::madeFolders(entry, desktop::kMadeConfigFoldersKey),
            std::vector<std::string>{"Thunar"});
  // The files given here hold nothing below /d/kio or /d/file-manager. Those folders are expected
  // all the same, because the entry was planned when none of them existed. The order is compared
  // too: a parent comes before its child, and the config folder comes last.
  EXPECT_EQ(
      planned({{{kUca, withOurs(kEmptyActions)},
                {ourService, ours},
                {"/d/applications/com.example.sample.desktop", entry}}},
              removing(kBundle), Mode::removal)
          .foldersToRemove,
      (std::vector<std::string>{"/d/dbus-1", "/d/dbus-1/services", "/d/kio", "/d/kio/servicemenus",
                                "/d/file-manager", "/d/file-manager/actions", "/c/Thunar"}));
  // The two rows about the system's actions belong together. A new list starts as a copy of the
  // system's, since the user's file would otherwise hide those actions; when taking ours out
  // leaves exactly the system's text, the user's copy goes, so that the system's list applies
  // again.
  expectRows(
      {
          {"merged into the user's actions",
           {{{kUca, kUserActions}}},
           clientAt(kBundle),
           Mode::registration,
           std::nullopt,
           {{"uca.xml", merged}}},
          {"merged again: nothing changes", {{{kUca, merged}}}, clientAt(kBundle)},
          {"taken back: the user's file as it was",
           {{{kUca, merged}, {ourService, ours}}},
           removing(kBundle),
           Mode::removal,
           std::nullopt,
           {{"uca.xml", kUserActions}}},
          {"made where Thunar is installed and the user has none",
           {{}, {}, {"thunar"}},
           clientAt(kBundle),
           Mode::registration,
           std::nullopt,
           {{"uca.xml", withOurs(kEmptyActions)}}},
          {"not made where Thunar is not installed", {}, clientAt(kBundle)},
          {"the one registration made goes with the registration",
           {{{kUca, withOurs(kEmptyActions)}, {ourService, ours}}},
           removing(kBundle),
           Mode::removal,
           std::nullopt,
           {{"uca.xml", "-"}}},
          {"started from the system's actions",
           {{{"/etc/xdg/Thunar/uca.xml", system}}, {}, {"thunar"}},
           clientAt(kBundle),
           Mode::registration,
           std::nullopt,
           {{"uca.xml", withOurs(system)}}},
          {"left as the system's actions: it goes",
           {{{"/etc/xdg/Thunar/uca.xml", system}, {kUca, withOurs(system)}, {ourService, ours}}},
           removing(kBundle),
           Mode::removal,
           std::nullopt,
           {{"uca.xml", "-"}}},
          {"a list without its end stops the registration",
           {{{kUca, "<actions>\n<action>\n"}}},
           clientAt(kBundle),
           Mode::registration,
           kUca + " is not a list of Thunar actions (no <actions> closed by </actions>); it is "
                  "left as it is"},
          {"a bundle that is gone: only its action goes",
           {{{kUca, both},
             {ourService, ours},
             {kServices + "/com.example.other.FinderSync.service",
              activationFor(kOtherBundle, "com.example.other.FinderSync")}},
            {},
            {},
            {kOtherBundle}},
           removing(kBundle),
           Mode::removal,
           std::nullopt,
           {{"uca.xml", withOurs(kUserActions, kOtherBundle, "com.example.other.FinderSync")}}},
      },
      "/c/Thunar");
}

namespace {

// The action files of `client`'s extension in both folders.
std::map<std::string, std::string> actionFiles(const Client& client) {
  // Dereferenced without a check, so the client must have an extension that can be used; clientAt
  // gives one unless it is called with "".
  const Extension& extension = *client.usableExtension();
  ActionSource source{extension.identifier, extension.executable, extension.toolbarToolTip,
                      client.bundlePath};
  // The keys are full paths, so the result can serve directly as the texts of a Files.
  return {{"/d/kio/servicemenus/" + actionFileName(extension.identifier),
           actionFileText(ActionFormat::dolphinServiceMenu, source)},
          {"/d/file-manager/actions/" + actionFileName(extension.identifier),
           actionFileText(ActionFormat::fileManagerAction, source)}};
}

// map::merge moves over the keys that are not there yet, so when two maps hold the same path the
// earlier one in the list wins. The maps are taken by value because merging empties them.
std::map<std::string, std::string> merged(std::vector<std::map<std::string, std::string>> all) {
  std::map<std::string, std::string> files;
  for (auto& each : all) files.merge(each);
  return files;
}

}  // namespace

TEST(FileKinds, FileManagerActions) {
  const Client sample = clientAt(kBundle);
  const auto samples = actionFiles(sample);
  // The same bundle under an identifier it no longer has. Its files carry the bundle's path and
  // the marker under another file name, which makes them ours to remove.
  const auto earlier =
      actionFiles(clientAt(kBundle, "com.example.sample", "com.example.old.FinderSync"));
  const auto others =
      actionFiles(clientAt(kOtherBundle, "com.example.other", "com.example.other.FinderSync"));
  // mine.desktop names the bundle but has no marker, so it is taken for the user's own: it stays
  // in each row that has it, and without a warning. The marked copy in a later row does get one.
  const Files written{merged({earlier,
                              others,
                              {{"/d/kio/servicemenus/mine.desktop",
                                "[Desktop Entry]\nX-Brackwell-Bundle=" + kBundle + "\n"}}})};
  // The state after a registration, with the earlier identifier's files still in place. The
  // removal has to find both sets by the bundle's path.
  const Files registered{merged({written.texts,
                                 samples,
                                 {{kServices + "/" + kOurService,
                                   activationFor(kBundle, "com.example.sample.FinderSync")}}})};
  // Has the marker and the bundle's path, so only its file name sets it apart from a file that
  // registration wrote.
  const std::string copy = "[Desktop Entry]\n" + kMarker + "X-Brackwell-Bundle=" + kBundle + "\n";
  // Both folders go through the same rows, as the rules of ownership are the same for them. What
  // differs is the format of the text and the mode: 0755 for the service menu, 0644 for the
  // action.
  for (const auto& [folder, format, mode] :
       {std::tuple{std::string("/d/kio/servicemenus"), ActionFormat::dolphinServiceMenu, 0755},
        std::tuple{std::string("/d/file-manager/actions"), ActionFormat::fileManagerAction,
                   0644}}) {
    SCOPED_TRACE(folder);
    // The name is spelled out by hand, "fernwatch-", the identifier and ".desktop", although the
    // sample files were made with actionFileName. Should the two differ, the `at` on the next line
    // throws.
    const std::string path = folder + "/fernwatch-com.example.sample.FinderSync.desktop";
    const std::string text = samples.at(path);
    // A file already under our name is judged by its marker and then by its bundle. Marked and
    // naming this bundle, it is ours; marked and naming /Apps/Gone.app, which is not among the
    // bundles there, it is written over; marked and naming kOtherBundle, which is there, it stops
    // the registration. Without the marker it belongs to another program, even if it names this
    // bundle.
    expectRows(
        {
            {"written for the bundle; an earlier identifier's goes; another bundle's and the "
             "user's unmarked file stay",
             written,
             sample,
             Mode::registration,
             std::nullopt,
             {{"fernwatch-com.example.old.FinderSync.desktop", "-"},
              {"fernwatch-com.example.sample.FinderSync.desktop", text}}},
            {"taken back by the bundle's path only",
             registered,
             removing(kBundle),
             Mode::removal,
             std::nullopt,
             {{"fernwatch-com.example.old.FinderSync.desktop", "-"},
              {"fernwatch-com.example.sample.FinderSync.desktop", "-"}}},
            {"ours already", {samples}, sample},
            {"ours, written for a bundle that is gone",
             {{{path, "[Desktop Entry]\n" + kMarker + "X-Brackwell-Bundle=/Apps/Gone.app\n"}}},
             sample,
             Mode::registration,
             std::nullopt,
             {{"fernwatch-com.example.sample.FinderSync.desktop", text}}},
            {"written for a bundle still there",
             {{{path,
                "[Desktop Entry]\n" + kMarker + "X-Brackwell-Bundle=" + kOtherBundle + "\n"}}},
             sample,
             Mode::registration,
             path + " belongs to the bundle at " + kOtherBundle + "; it is left as it is"},
            {"another program's",
             {{{path, "[Desktop Entry]\nName=Their\nType=Service\n"}}},
             sample,
             Mode::registration,
             path + " belongs to another program (Name=Their); it is left as it is"},
            {"naming the bundle without the marker",
             {{{path, "[Desktop Entry]\nName=Mine\nX-Brackwell-Bundle=" + kBundle + "\n"}}},
             sample,
             Mode::registration,
             path + " belongs to another program (Name=Mine); it is left as it is"},
            {"a copy of ours under another name stays, with a warning",
             {{{folder + "/copy.desktop", copy}}},
             sample,
             Mode::registration,
             std::nullopt,
             {{"fernwatch-com.example.sample.FinderSync.desktop", text}},
             {folder + "/copy.desktop names the bundle but is not a file registration wrote "
                       "(another name); it is left as it is"}},
        },
        folder);
    // Dolphin ignores a user's service menu that is not executable; neither
    // is written through a link.
    Plan made = planned(written, sample, Mode::registration);
    // Looks at the change itself, because changesIn keeps just the path and the text and drops the
    // mode and the handling of links.
    auto change = std::find_if(made.changes.begin(), made.changes.end(),
                               [&](const FileChange& c) { return c.path == path; });
    // An ASSERT, since the lines below dereference the iterator and must not do so at the end of
    // the list.
    ASSERT_NE(change, made.changes.end());
    EXPECT_EQ(change->mode, static_cast<mode_t>(mode));
    EXPECT_FALSE(change->throughLinks);
  }
}

namespace {

const std::string kApplications = "/d/applications";
const std::string kEntry = kApplications + "/com.example.sample.desktop";

// Works on a copy, so the client passed in keeps its empty list of schemes. With a scheme set, the
// plan also has to deal with mimeapps.list.
Client withScheme(Client client) {
  client.schemes = {"sample"};
  return client;
}

}  // namespace

TEST(FileKinds, MimeappsList) {
  const std::string list = "/c/mimeapps.list";
  // The text expected of a new list, including the semicolon that ends the value; `theirs` is
  // written without one, and both forms have to be understood.
  const std::string ours =
      "[Default Applications]\nx-scheme-handler/sample=com.example.sample.desktop;\n";
  const std::string theirs = "[Default Applications]\nx-scheme-handler/sample=other.desktop\n";
  // Lies in the system's folder in the rows that use it, and its MimeType line says that it
  // handles the scheme. The default that `theirs` names thus leads to an application that is
  // really there.
  const std::string handler =
      "[Desktop Entry]\nType=Application\nName=Other\nExec=other "
      "%u\nMimeType=x-scheme-handler/sample;\n";
  // Without an extension, so that no extension files are planned and the warnings compared below
  // concern the scheme alone.
  Client client = withScheme(clientAt(kBundle, "com.example.sample", ""));
  Plan registered = planned({}, client, Mode::registration);
  ASSERT_EQ(refusalOf(registered), std::nullopt);
  // Kept for the row that takes the client back: the list names com.example.sample.desktop, and it
  // is this entry that ties that name to the bundle's path.
  const std::string entry = changesIn(registered, kApplications).at("com.example.sample.desktop");
  // A scheme kept by another application is not one the entry is written for.
  Plan kept = planned({{{list, theirs}, {"/sys/applications/other.desktop", handler}}}, client,
                      Mode::registration);
  // The plan keeps the two apart: `schemes` are those the entry is written for, `schemesKept`
  // those left to another application, with who holds each and the list that says so.
  EXPECT_TRUE(kept.schemes.empty());
  ASSERT_EQ(kept.schemesKept.size(), 1u);
  EXPECT_EQ(kept.schemesKept[0].holder, "other.desktop");
  EXPECT_EQ(kept.schemesKept[0].list, list);
  // A list that cannot be read matters when the registration has a default to put into it, and
  // then the whole plan is refused. In the last row no entry of the bundle exists, so there is no
  // default to take back, and the same problem gives neither a refusal nor a warning.
  expectRows(
      {
          {"the default of a scheme no one handles",
           {},
           client,
           Mode::registration,
           std::nullopt,
           {{"mimeapps.list", ours}}},
          {"a scheme another application is the default of stays with it",
           {{{list, theirs}, {"/sys/applications/other.desktop", handler}}},
           client,
           Mode::registration,
           std::nullopt,
           {},
           {"/Apps/S.app: the scheme sample stays with other.desktop; the bundle is not "
            "registered for it"}},
          {"a list that cannot be read stops the registration",
           {{}, {{list, "cannot read /c/mimeapps.list: Not a regular file"}}},
           client,
           Mode::registration,
           "cannot read /c/mimeapps.list: Not a regular file"},
          {"taken back: our default goes, and the list left empty",
           {{{list, ours}, {kEntry, entry}}},
           removing(kBundle),
           Mode::removal,
           std::nullopt,
           {{"mimeapps.list", "-"}}},
          {"a list that cannot be read is no matter when nothing is registered",
           {{}, {{list, "cannot read /c/mimeapps.list: Not a regular file"}}},
           removing(kBundle),
           Mode::removal},
      },
      "/c");
}

TEST(FileKinds, DesktopEntry) {
  Client client = clientAt(kBundle, "com.example.sample", "");
  Plan registered = planned({}, client, Mode::registration);
  // The text comes from a plan of its own. The table then checks when the entry is written, kept
  // or removed, and the two checks that follow look at what it says.
  const std::string entry = changesIn(registered, kApplications).at("com.example.sample.desktop");
  EXPECT_EQ(desktop::entryValue(entry, desktop::kBundleKey), kBundle);
  // The seal is how an entry that is still as registration wrote it is told from one that was
  // changed afterwards.
  EXPECT_EQ(desktop::sealOf(entry), desktop::Seal::intact);
  std::string edited = entry;
  // "Name=Sample" is 11 characters long, so the whole line's text is replaced. The bundle's key
  // stays and the seal no longer fits, which is what an edit by the user looks like. If the name
  // were not found, replace would throw.
  edited.replace(edited.find("Name=Sample"), 11, "Name=Mine");
  // The same bundle path under a new identifier: the path in the earlier entry is what shows that
  // the entry is this client's and can go.
  Client moved = clientAt(kBundle, "com.example.renamed", "");
  // Under our file name three outcomes are possible: an entry of ours that is intact may be
  // replaced or removed, an edited one is kept with a warning, and one without our bundle's key
  // stops the registration. The same file name in a system folder stops it too, although nothing
  // would be written over there.
  expectRows(
      {
          {"written",
           {},
           client,
           Mode::registration,
           std::nullopt,
           {{"com.example.sample.desktop", entry}}},
          {"registered again: nothing changes", {{{kEntry, entry}}}, client},
          {"edited by someone else: kept",
           {{{kEntry, edited}}},
           client,
           Mode::registration,
           std::nullopt,
           {},
           {"/Apps/S.app: " + kEntry +
            " was edited by someone else; it is kept as it is (--force writes it anew)"}},
          {"another identifier: the earlier entry goes",
           {{{kEntry, entry}}},
           moved,
           Mode::registration,
           std::nullopt,
           {{"com.example.sample.desktop", "-"},
            {"com.example.renamed.desktop",
             changesIn(planned({}, moved, Mode::registration), kApplications)
                 .at("com.example.renamed.desktop")}}},
          {"another application's under our name",
           {{{kEntry, "[Desktop Entry]\nType=Application\nName=Theirs\nExec=x\n"}}},
           client,
           Mode::registration,
           "/Apps/S.app: " + kEntry +
               " belongs to another application (Name=Theirs); it is left as it is"},
          {"the identifier of an installed application",
           {{{"/sys/applications/com.example.sample.desktop",
              "[Desktop Entry]\nType=Application\nName=S\nExec=s\n"}}},
           client,
           Mode::registration,
           "/Apps/S.app: the identifier com.example.sample is that of an installed application "
           "(/sys/applications/com.example.sample.desktop)"},
          {"taken back",
           {{{kEntry, entry}}},
           removing(kBundle),
           Mode::removal,
           std::nullopt,
           {{"com.example.sample.desktop", "-"}}},
      },
      kApplications);
  // --force writes the edited entry anew.
  EXPECT_EQ(
      changesIn(planned({{{kEntry, edited}}}, client, Mode::registration, true), kApplications),
      (Changes{{"com.example.sample.desktop", entry}}));
}

// The image holds zero bytes, so both strings are built with a length; without one they would end
// at the first zero. The first 24 bytes are the signature (8), the chunk's length and type (4 and
// 4), the width (4) and the height (4), each of the last two ending in 0x30, which is 48. Five
// more bytes complete the header's fields.
TEST(FileKinds, Icons) {
  // A PNG of 48 by 48 pixels: its signature and header.
  const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x30\0\0\0\x30", 24) +
                          std::string("\x08\x06\0\0\0", 5);
  const std::string icons = "/d/icons/hicolor";
  // The folder 48x48 comes from the size in the image's header, and the file is named after the
  // client's identifier and not after Sample.png.
  const std::string placed = icons + "/48x48/apps/com.example.sample.png";
  Client client = clientAt(kBundle, "com.example.sample", "");
  client.iconSource = kBundle + "/Contents/Resources/Sample.png";
  // The icon's source is read through the same Memory as everything else, so it has to be among
  // the texts of each row that uses this client.
  Files bundle{{{*client.iconSource, png}}};
  Plan registered = planned(bundle, client, Mode::registration);
  const std::string entry = changesIn(registered, kApplications).at("com.example.sample.desktop");
  // An icon theme is searched by name, so the entry gives the identifier without a folder, a size
  // or ".png".
  EXPECT_EQ(desktop::entryValue(entry, "Icon"), "com.example.sample");
  // The entry records the icon and the folders made for it, so that its going takes them along.
  EXPECT_EQ(desktop::madeFolders(entry),
            (std::vector<std::string>{"icons", "icons/hicolor", "icons/hicolor/48x48",
                                      "icons/hicolor/48x48/apps"}));
  // Still has the same bundle and the same icon source; the old icon must go and the new one be
  // written, although their bytes are equal.
  Client moved = client;
  moved.identifier = "com.example.renamed";
  // Whether an icon in place is ours depends on the entry beside it. With our entry there, the
  // same image is left alone or removed as ours; the text "mine" without an entry is the user's
  // and stays. The 32x32 row has an entry of the bundle that records no icon, and the identifier's
  // icon goes all the same. Changes to the entry itself are not compared here, as the folder is
  // that of the icons.
  expectRows(
      {
          {"installed in its size's folder",
           bundle,
           client,
           Mode::registration,
           std::nullopt,
           {{"48x48/apps/com.example.sample.png", png}}},
          {"installed already",
           {{{*client.iconSource, png}, {placed, png}, {kEntry, entry}}},
           client},
          {"a file of the user's in its place stays, and the entry shows it",
           {{{*client.iconSource, png}, {placed, "mine"}}},
           client,
           Mode::registration,
           std::nullopt,
           {},
           {placed + " is not an icon this registration installed; it is left as it is, and "
                     "the entry shows it"}},
          {"no PNG: no icon",
           {{{*client.iconSource, "not a png"}}},
           client,
           Mode::registration,
           std::nullopt,
           {},
           {*client.iconSource + " is no PNG image; the entry has no icon"}},
          {"an earlier identifier's goes with its entry",
           {{{*client.iconSource, png}, {placed, png}, {kEntry, entry}}},
           moved,
           Mode::registration,
           std::nullopt,
           {{"48x48/apps/com.example.renamed.png", png},
            {"48x48/apps/com.example.sample.png", "-"}}},
          {"the identifier's icon of another size goes, as the earlier entry was written "
           "before icons were recorded",
           {{{*client.iconSource, png},
             {icons + "/32x32/apps/com.example.sample.png", png},
             {kEntry,
              "[Desktop Entry]\nType=Application\nName=Sample\nExec=x\n"
              "X-Brackwell-Bundle=" +
                  kBundle + "\n"}}},
           client,
           Mode::registration,
           std::nullopt,
           {{"32x32/apps/com.example.sample.png", "-"},
            {"48x48/apps/com.example.sample.png", png}}},
          {"taken back",
           {{{*client.iconSource, png}, {placed, png}, {kEntry, entry}}},
           removing(kBundle),
           Mode::removal,
           std::nullopt,
           {{"48x48/apps/com.example.sample.png", "-"}}},
      },
      icons);
}

// The warnings of one run reach the user by what they are about, whichever
// kind gave them: the entry kept, the entries passed over, the icon, the
// schemes, the extension's files.
TEST(FileKinds, WarningsAreReadByWhatTheyAreAbout) {
  // Has both a scheme and an extension, so that one plan passes through the entry, the icon, the
  // schemes and the extension's files and can collect a warning from each.
  Client client = withScheme(clientAt(kBundle));
  client.iconSource = kBundle + "/Contents/Resources/Sample.png";
  Files files{{{*client.iconSource, "not a png"}}};
  // Planned before the other files are added, while the icon is already no PNG. The entry is
  // therefore one that this client would get, and the change of its name below is the only edit.
  const std::string entry = changesIn(planned(files, client, Mode::registration), kApplications)
                                .at("com.example.sample.desktop");
  std::string edited = entry;
  edited.replace(edited.find("Name=Sample"), 11, "Name=Mine");
  files.texts[kEntry] = edited;
  // Marked and naming the bundle, but under a name registration does not use; this gives the last
  // warning in the list.
  files.texts["/d/kio/servicemenus/copy.desktop"] =
      "[Desktop Entry]\n" + kMarker + "X-Brackwell-Bundle=" + kBundle + "\n";
  // There is no mimeapps.list among these files: an installed application that says it handles the
  // scheme is enough for the scheme to stay with it.
  files.texts["/sys/applications/other.desktop"] =
      "[Desktop Entry]\nType=Application\nName=Other\nExec=o %u\nMimeType=x-scheme-handler/"
      "sample;\n";
  // An entry or service file that cannot be read is passed over with a warning, unlike
  // mimeapps.list, which stops a registration. The warning consists of the given line and ";
  // passed over", so the full path does not appear in it.
  files.unreadable[kApplications + "/pipe.desktop"] = "cannot read pipe.desktop";
  files.unreadable[kServices + "/pipe.service"] = "cannot read pipe.service";
  // The vectors are compared in order. The warning about the unreadable entry comes between the
  // kept entry and the icon, and the one about the unreadable service after the schemes, although
  // both arise from the same kind of failure.
  EXPECT_EQ(planned(files, client, Mode::registration).warnings,
            (std::vector<std::string>{
                "/Apps/S.app: " + kEntry +
                    " was edited by someone else; it is kept as it is (--force writes it anew)",
                "cannot read pipe.desktop; passed over",
                *client.iconSource + " is no PNG image; the entry has no icon",
                "/Apps/S.app: the scheme sample stays with other.desktop; the bundle is not "
                "registered for it",
                "cannot read pipe.service; passed over",
                "/d/kio/servicemenus/copy.desktop names the bundle but is not a file registration "
                "wrote (another name); it is left as it is",
            }));
}

namespace {

// Memory that counts the reads of each path.
class CountingMemory : public Memory {
 public:
  using Memory::Memory;
  // Counts each request, including those for files that are not there, since the map starts a new
  // path at 0. Listings and questions about folders are not counted.
  FileState read(const std::string& path) override {
    ++reads[path];
    return Memory::read(path);
  }
  std::map<std::string, int> reads;
};

// A minimal entry that names a bundle. It is written by hand and carries no seal, which is enough
// for the snapshot to note the bundle it is marked for.
std::string entryMarkedFor(const std::string& bundle) {
  return "[Desktop Entry]\nType=Application\nName=E\nExec=e\nX-Brackwell-Bundle=" + bundle + "\n";
}

}  // namespace

// One snapshot for several bundles of a run: each file is read once, however
// many bundles are planned against it, and a change is read again (a file
// new in a listed folder read, the others not); each bundle's plan is the
// one a snapshot of its own would give.
TEST(FileKinds, OneSnapshotServesEveryBundleOfARun) {
  // Both entries name bundles that are not planned here; they are in the folder just to be read,
  // and so to be read twice if the second bundle began afresh.
  Files files{{{"/d/applications/com.example.one.desktop", entryMarkedFor("/Apps/One.app")},
               {"/d/applications/com.example.two.desktop", entryMarkedFor("/Apps/Two.app")}}};
  CountingMemory memory(files);
  // The first client has an extension and the second has none, so the two need different files,
  // with the entries in common.
  Client first = clientAt(kBundle), second = clientAt(kOtherBundle, "com.example.other", "");
  Snapshot snapshot;
  extendSnapshot(snapshot, kPlaces, first, Mode::registration, memory);
  // The second call adds to what the first one read. A path already in the snapshot must not be
  // asked for again, which the counts below check, absent files included.
  extendSnapshot(snapshot, kPlaces, second, Mode::registration, memory);
  for (const auto& [path, count] : memory.reads) EXPECT_EQ(count, 1) << path;
  // The shared snapshot also holds what was read for the first client. Comparing with a plan from
  // a snapshot of its own shows that none of this changes the second client's plan.
  EXPECT_EQ(changesIn(plan(snapshot, second, kPlaces, Mode::registration), "/d"),
            changesIn(planned(files, second, Mode::registration), "/d"));

  std::string added = "/d/applications/com.example.other.desktop";
  // Memory refers to `files`, so it sees the new entry at once; the snapshot does not know of it
  // until it is refreshed.
  files.texts[added] = entryMarkedFor(kOtherBundle);
  // The refresh is told which paths changed and reads those. The count of an entry that was there
  // before stays at 1.
  refreshSnapshot(snapshot, {added}, memory);
  EXPECT_EQ(memory.reads["/d/applications/com.example.one.desktop"], 1);
  EXPECT_EQ(snapshot.file(added).entryMark, kOtherBundle);
  // The folder was listed before the file existed, so the refresh has to put the new path into the
  // stored listing as well; a later bundle would otherwise not find it.
  const auto& listed = snapshot.listing("/d/applications");
  EXPECT_NE(std::find(listed.begin(), listed.end(), added), listed.end());
  // The index from bundle to files must follow too. It holds the added entry alone, as the other
  // two are marked for One.app and Two.app.
  EXPECT_EQ(snapshot.markedFiles[kOtherBundle], std::set<std::string>{added});
}
