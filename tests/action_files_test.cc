// The action files for Dolphin and PCManFM-Qt: read back with GLib's key-file
// parser and the Exec rules (a shell-style split, then the field codes), as
// those file managers read them, for paths and names holding every character
// the two sets of rules treat specially; and planned from real folders: written
// for the bundle and removed by its path, never over another program's file.
#include "registration/action_files.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "registration/extension_files.h"
#include "registration/plan.h"
#include "registration/snapshot.h"
#include "tests/support/test_support.h"

using namespace registration;
using namespace test_support;

namespace {

struct KeyFile {
  GKeyFile* file = g_key_file_new();
  explicit KeyFile(const std::string& text) {
    GError* error = nullptr;
    if (!g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, &error)) {
      ADD_FAILURE() << error->message << "\n" << text;
      g_error_free(error);
    }
  }
  ~KeyFile() { g_key_file_free(file); }
  std::string value(const char* group, const char* key) const {
    gchar* text = g_key_file_get_string(file, group, key, nullptr);
    std::string value = text ? text : "(none)";
    g_free(text);
    return value;
  }
};

// The command an Exec value runs for the file `clicked`: split as the Exec
// rules say (compatible with a shell's quoting), then each argument's field
// codes expanded (%f the file, %% a percent sign).
std::vector<std::string> commandFor(const std::string& exec, const std::string& clicked) {
  gchar** words = nullptr;
  GError* error = nullptr;
  if (!g_shell_parse_argv(exec.c_str(), nullptr, &words, &error)) {
    ADD_FAILURE() << error->message << ": " << exec;
    g_error_free(error);
    return {};
  }
  std::vector<std::string> command;
  for (gchar** word = words; *word; ++word) {
    std::string argument;
    for (const char* c = *word; *c; ++c) {
      if (*c == '%' && c[1] == 'f') {
        argument += clicked;
        ++c;
      } else if (*c == '%' && c[1] == '%') {
        argument += '%';
        ++c;
      } else {
        argument += *c;
      }
    }
    command.push_back(argument);
  }
  g_strfreev(words);
  return command;
}

const std::vector<std::pair<std::string, std::string>> kPathsAndTitles = {
    {"/Apps/Sample.app/Contents/PlugIns/FinderSync.appex/Contents/MacOS/Fernwatch",
     "Open in Sample"},
    {"/Apps/My App.app/Fernwatch", "Open in My App"},
    {"/Apps/\"q\" $HOME `x` \\n.app/F", "Open in $HOME \\n \"q\""},
    {"/Apps/100% it's;R&D=#x.app/F", "Open in 100% it's;R&D=#[x]"},
    {"/Apps/Ünïcødé 😀.app/F", "Open in  Ünïcødé"},
};

}  // namespace

TEST(ActionFiles, DolphinReadsTheEntryAndCommandBack) {
  for (const auto& [executable, title] : kPathsAndTitles) {
    SCOPED_TRACE(executable);
    ActionSource source{"com.example.sample.FinderSync", executable, title, "/Apps/My App.app"};
    KeyFile file(actionFileText(ActionFormat::dolphinServiceMenu, source));
    EXPECT_EQ(file.value("Desktop Entry", "Type"), "Service");
    EXPECT_EQ(file.value("Desktop Entry", "MimeType"), "inode/directory;all/allfiles;");
    EXPECT_EQ(file.value("Desktop Entry", "X-KDE-ServiceTypes"), "KonqPopupMenu/Plugin");
    EXPECT_EQ(file.value("Desktop Entry", "X-KDE-MaxNumberOfUrls"), "1");
    std::string action = file.value("Desktop Entry", "Actions");
    ASSERT_TRUE(action.ends_with(";"));
    std::string group = "Desktop Action " + action.substr(0, action.size() - 1);
    EXPECT_EQ(file.value(group.c_str(), "Name"), title);
    EXPECT_EQ(file.value(group.c_str(), "Icon"), "utilities-terminal");
    EXPECT_EQ(commandFor(file.value(group.c_str(), "Exec"), "/w/a b%f"),
              (std::vector<std::string>{executable, "open", "--target", "/w/a b%f"}));
    EXPECT_EQ(file.value("Desktop Entry", "X-Brackwell-Bundle"), "/Apps/My App.app");
  }
}

TEST(ActionFiles, PCManFMQtReadsTheActionAndCommandBack) {
  for (const auto& [executable, title] : kPathsAndTitles) {
    SCOPED_TRACE(executable);
    ActionSource source{"com.example.sample.FinderSync", executable, title, "/Apps/My App.app"};
    KeyFile file(actionFileText(ActionFormat::fileManagerAction, source));
    EXPECT_EQ(file.value("Desktop Entry", "Type"), "Action");
    EXPECT_EQ(file.value("Desktop Entry", "Name"), title);
    EXPECT_EQ(file.value("Desktop Entry", "Tooltip"), title);
    std::string profile = file.value("Desktop Entry", "Profiles");
    ASSERT_TRUE(profile.ends_with(";"));
    std::string group = "X-Action-Profile " + profile.substr(0, profile.size() - 1);
    EXPECT_EQ(file.value(group.c_str(), "MimeTypes"), "inode/directory;all/allfiles;");
    EXPECT_EQ(file.value(group.c_str(), "SelectionCount"), "=1");
    EXPECT_EQ(commandFor(file.value(group.c_str(), "Exec"), "/w/x"),
              (std::vector<std::string>{executable, "open", "--target", "/w/x"}));
    EXPECT_EQ(file.value("Desktop Entry", "X-Brackwell-Bundle"), "/Apps/My App.app");
  }
}

namespace {

// A client with an extension, as the registration resolves it, at `bundle`.
Client clientWithExtension(const std::string& bundle, const std::string& identifier) {
  Client client;
  client.argument = client.given = client.bundlePath = bundle;
  client.identifier = "com.example.client";
  client.name = "Client";
  client.executable = bundle + "/Contents/MacOS/Client";
  client.extension = Extension{identifier, bundle + "/F", "S", "Open in S"};
  client.extensionRuns = true;
  return client;
}

ActionSource sourceOf(const Client& client) {
  const Extension& extension = *client.usableExtension();
  return {extension.identifier, extension.executable, extension.toolbarToolTip, client.bundlePath};
}

// The changes of `made` to files in `folder`: the path, and the mode of a
// file written ("-" for one removed).
std::vector<std::pair<std::string, std::string>> changesIn(const Plan& made,
                                                           const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> found;
  for (const FileChange& change : made.changes) {
    if (!change.path.starts_with(folder + "/")) continue;
    found.emplace_back(change.path.substr(folder.size() + 1),
                       change.contents ? std::to_string(change.mode) : "-");
  }
  return found;
}

void writeActionFiles(const Places& places, const Client& client) {
  ActionSource source = sourceOf(client);
  writeFile(places.dolphinMenus() + "/" + actionFileName(source.identifier),
            actionFileText(ActionFormat::dolphinServiceMenu, source));
  writeFile(places.fileManagerActions() + "/" + actionFileName(source.identifier),
            actionFileText(ActionFormat::fileManagerAction, source));
}

}  // namespace

TEST(ActionFiles, WrittenForTheBundleAndRemovedByItsPathOnly) {
  TempDir root;
  Places places{root / "data", root / "config"};
  Client sample = clientWithExtension("/Apps/S.app", "com.example.sample.FinderSync");
  writeActionFiles(places, clientWithExtension("/Apps/O.app", "com.example.other.FinderSync"));
  // An earlier registration of the same bundle under another identifier.
  writeActionFiles(places, clientWithExtension("/Apps/S.app", "com.example.old.FinderSync"));
  // A file of the user's that names the bundle but is not ours, and a FIFO
  // that must not hold the registration up.
  writeFile(places.dolphinMenus() + "/mine.desktop",
            "[Desktop Entry]\nX-Brackwell-Bundle=/Apps/S.app\n");
  ASSERT_EQ(mkfifo((places.fileManagerActions() + "/pipe.desktop").c_str(), 0600), 0);

  Plan made = plan(takeSnapshot(places, sample, Mode::registration), sample, places, Mode::registration);
  ASSERT_EQ(made.refusal, std::nullopt);
  for (const auto& folder : {places.dolphinMenus(), places.fileManagerActions()}) {
    SCOPED_TRACE(folder);
    // Dolphin ignores a user's service menu that is not executable.
    std::string mode = std::to_string(folder == places.dolphinMenus() ? 0755 : 0644);
    EXPECT_EQ(changesIn(made, folder),
              (std::vector<std::pair<std::string, std::string>>{
                  {"fernwatch-com.example.old.FinderSync.desktop", "-"},
                  {"fernwatch-com.example.sample.FinderSync.desktop", mode}}));
  }

  // Taking the bundle back (it has an activation file) removes its files only.
  writeFile(places.activationFolder() + "/com.example.sample.FinderSync.service",
            activationFileText(*sample.usableExtension(), "/Apps/S.app"));
  writeActionFiles(places, sample);
  Client gone;
  gone.argument = gone.given = gone.bundlePath = "/Apps/S.app";
  made = plan(takeSnapshot(places, gone, Mode::removal), gone, places, Mode::removal);
  for (const auto& folder : {places.dolphinMenus(), places.fileManagerActions()}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(changesIn(made, folder),
              (std::vector<std::pair<std::string, std::string>>{
                  {"fernwatch-com.example.old.FinderSync.desktop", "-"},
                  {"fernwatch-com.example.sample.FinderSync.desktop", "-"}}));
  }
}

TEST(ActionFiles, AFileOfAnotherProgramsUnderOurNameIsNeverWritten) {
  TempDir root;
  Places places{root / "data", root / "config"};
  std::string bundle = root / "S.app";
  std::string living = root / "Other.app";
  makeDirectories(bundle);
  makeDirectories(living);
  Client client = clientWithExtension(bundle, "x");
  std::string path = places.dolphinMenus() + "/fernwatch-x.desktop";
  const std::string marker = "X-Zephrane-FinderSync=true\n";
  struct Case {
    const char* name;
    std::optional<std::string> contents;  // none: no file
    std::optional<std::string> refusal;
  } cases[] = {
      {"no file", std::nullopt, std::nullopt},
      {"ours", "[Desktop Entry]\n" + marker + "X-Brackwell-Bundle=" + bundle + "\n", std::nullopt},
      {"written for a bundle that is gone",
       "[Desktop Entry]\n" + marker + "X-Brackwell-Bundle=" + root.path() + "/Gone.app\n",
       std::nullopt},
      {"written for a bundle still there",
       "[Desktop Entry]\n" + marker + "X-Brackwell-Bundle=" + living + "\n",
       path + " belongs to the bundle at " + living + "; it is left as it is"},
      {"another program's", "[Desktop Entry]\nName=Their\nType=Service\n",
       path + " belongs to another program (Name=Their); it is left as it is"},
      {"naming the bundle without the marker",
       "[Desktop Entry]\nName=Mine\nX-Brackwell-Bundle=" + bundle + "\n",
       path + " belongs to another program (Name=Mine); it is left as it is"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path);
    if (c.contents) writeFile(path, *c.contents);
    Plan made = plan(takeSnapshot(places, client, Mode::registration), client, places, Mode::registration);
    EXPECT_EQ(made.refusal, c.refusal ? std::optional(common::Problem{*c.refusal}) : std::nullopt);
    // A refused plan changes nothing, the other format's file included.
    EXPECT_EQ(changesIn(made, places.fileManagerActions()).empty(), c.refusal.has_value());
  }
  std::filesystem::remove(path);
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(plan(takeSnapshot(places, client, Mode::registration), client, places, Mode::registration).refusal,
            common::Problem{"cannot read " + path + ": Not a regular file"});
}
