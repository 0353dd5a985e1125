// The action files for Dolphin and PCManFM-Qt: read back with GLib's key-file
// parser and the Exec rules (a shell-style split, then the field codes), as
// those file managers read them, for paths and names holding every character
// the two sets of rules treat specially; and written to and removed from real
// folders by the bundle's path.
#include "registration/action_files.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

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

TEST(ActionFiles, WrittenForTheBundleAndRemovedByItsPathOnly) {
  TempDir root;
  ActionFolders folders = actionFoldersIn(root.path());
  ActionSource sample{"com.example.sample.FinderSync", "/Apps/S.app/F", "Open in S", "/Apps/S.app"};
  ActionSource other{"com.example.other.FinderSync", "/Apps/O.app/F", "Open in O", "/Apps/O.app"};
  ASSERT_EQ(writeActionFiles(other, folders).text(), "");
  // An earlier registration of the same bundle under another identifier.
  ActionSource earlier = sample;
  earlier.identifier = "com.example.old.FinderSync";
  ASSERT_EQ(writeActionFiles(earlier, folders).text(), "");
  // A file of the user's that names the bundle but is not ours, and a FIFO
  // that must not hold the registration up.
  std::string users = folders.dolphin + "/mine.desktop";
  writeFile(users, "[Desktop Entry]\nX-Brackwell-Bundle=/Apps/S.app\n");
  ASSERT_EQ(mkfifo((folders.fileManager + "/pipe.desktop").c_str(), 0600), 0);

  ASSERT_EQ(writeActionFiles(sample, folders).text(), "");
  for (const auto& folder : {folders.dolphin, folders.fileManager}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(
        actionFilesFor(folder, "/Apps/S.app"),
        std::vector<std::string>{folder + "/fernwatch-com.example.sample.FinderSync.desktop"});
    EXPECT_EQ(actionFilesFor(folder, "/Apps/O.app").size(), 1u);
  }
  struct stat info {};
  ASSERT_EQ(stat((folders.dolphin + "/" + actionFileName(sample)).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u) << "Dolphin ignores a user's service menu not executable";
  ASSERT_EQ(stat((folders.fileManager + "/" + actionFileName(sample)).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);

  ASSERT_EQ(removeActionFiles("/Apps/S.app", folders).text(), "");
  for (const auto& folder : {folders.dolphin, folders.fileManager}) {
    EXPECT_TRUE(actionFilesFor(folder, "/Apps/S.app").empty());
    EXPECT_EQ(actionFilesFor(folder, "/Apps/O.app").size(), 1u);
  }
  EXPECT_TRUE(exists(users));
}

TEST(ActionFiles, AFileOfAnotherProgramsUnderOurNameIsNeverWritten) {
  TempDir root;
  std::string bundle = root / "S.app";
  std::string living = root / "Other.app";
  makeDirectories(bundle);
  makeDirectories(living);
  std::string path = root / "fernwatch-x.desktop";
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
    EXPECT_EQ(actionFileOwner(path, bundle), c.refusal);
  }
  std::filesystem::remove(path);
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(actionFileOwner(path, bundle), "cannot read " + path + ": Not a regular file");

  // Writing keeps the foreign file and names it; the other format is written.
  ActionFolders folders = actionFoldersIn(root / "data");
  ActionSource source{"x", "/Apps/S.app/F", "Open in S", bundle};
  std::string foreign = folders.dolphin + "/" + actionFileName(source);
  writeFile(foreign, "[Desktop Entry]\nName=Their\n");
  EXPECT_EQ(writeActionFiles(source, folders).text(),
            foreign + " belongs to another program (Name=Their); it is left as it is\n");
  EXPECT_EQ(readFile(foreign), "[Desktop Entry]\nName=Their\n");
  EXPECT_EQ(actionFilesFor(folders.fileManager, bundle).size(), 1u);
}
