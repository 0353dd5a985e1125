// The action files for Dolphin and PCManFM-Qt: read back with GLib's key-file
// parser and the Exec rules (a shell-style split, then the field codes), as
// those file managers read them, for paths and names holding every character
// the two sets of rules treat specially; and a FIFO in a real folder.
#include "registration/action_files.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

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

}  // namespace

// A FIFO read from a real folder: one in the folder holds nothing up, one
// under our name is a file that cannot be read. What registration plans for
// the action files is in file_kinds_test.cc.
TEST(ActionFiles, AFIFOHoldsNothingUpAndOneUnderOurNameIsNeverWritten) {
  TempDir root;
  Places places{root / "data", root / "config"};
  Client client = clientWithExtension(root / "S.app", "x.y");
  makeDirectories(places.fileManagerActions());
  ASSERT_EQ(mkfifo((places.fileManagerActions() + "/pipe.desktop").c_str(), 0600), 0);
  Plan made =
      plan(takeSnapshot(places, client, Mode::registration), client, places, Mode::registration);
  EXPECT_EQ(made.refusal, std::nullopt);
  EXPECT_TRUE(std::any_of(made.changes.begin(), made.changes.end(), [&](const FileChange& c) {
    return c.path == places.fileManagerActions() + "/fernwatch-x.y.desktop";
  }));

  std::string path = places.dolphinMenus() + "/fernwatch-x.y.desktop";
  makeDirectories(places.dolphinMenus());
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  made = plan(takeSnapshot(places, client, Mode::registration), client, places, Mode::registration);
  EXPECT_EQ(made.refusal, common::Problem{"cannot read " + path + ": Not a regular file"});
  EXPECT_TRUE(made.changes.empty());
}
