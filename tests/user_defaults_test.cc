// The user defaults stand-in on real files.
#include "common/user_defaults.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "common/log.h"
#include "common/plist_node.h"
#include "tests/support/hostile_files.h"
#include "tests/support/test_support.h"

using common::UserDefaults;
using test_support::ScopedEnvironmentVariable;
using test_support::TempDir;

namespace {

// The dot belongs to the key. The tests look it up whole in the root dictionary, so saving must
// not split it into nested dictionaries.
const std::string kKey = "FactoryLocator.cachedFactoryPath";

using Plist = common::PlistNode;

// node stays null when libplist cannot read the bytes, so callers assert on the result before they
// look inside it.
Plist parse(const std::string& bytes) {
  plist_t node = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &node);
  return Plist(node);
}

// The XML form of one node: equal forms mean equal values of equal types.
std::string xmlOf(plist_t node) {
  // A missing item gets a text of its own, so comparing it with a real value fails as an ordinary
  // mismatch and libplist is not handed a null node.
  if (!node) return "(none)";
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(node, &xml, &length);
  common::MallocOwned<char> owned(xml);
  return std::string(xml, length);
}

// A dictionary with keys of every kind, and an earlier value under kKey.
Plist richDictionary() {
  // plist_dict_set_item hands the item over to the dictionary, so the root alone has to be
  // released. There are seven entries besides kKey; a save under kKey must replace the eighth and
  // leave the count at eight.
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "Text", plist_new_string("kept"));
  plist_dict_set_item(dict, "Count", plist_new_uint(7));
  plist_dict_set_item(dict, "Ratio", plist_new_real(0.5));
  plist_dict_set_item(dict, "Flag", plist_new_bool(1));
  plist_dict_set_item(dict, "Blob", plist_new_data("\x01\x02", 2));
  plist_dict_set_item(dict, "When", plist_new_date(700000000, 0));
  plist_t nested = plist_new_dict();
  plist_dict_set_item(nested, "Inner", plist_new_string("deep"));
  plist_dict_set_item(dict, "Nested", nested);
  plist_dict_set_item(dict, kKey.c_str(), plist_new_string("/earlier/Zephrane.app"));
  return Plist(dict);
}

std::string serialized(plist_t node, bool binary) {
  char* bytes = nullptr;
  uint32_t length = 0;
  if (binary) {
    plist_to_bin(node, &bytes, &length);
  } else {
    plist_to_xml(node, &bytes, &length);
  }
  // The length is needed because a binary property list holds NUL bytes. libplist allocates the
  // buffer, and the caller has to free it.
  std::string out(bytes, length);
  std::free(bytes);
  return out;
}

std::string regression(const std::string& name) {
  return test_support::readFile(std::string(REGRESSIONS_DIR) + "/" + name);
}

// The order of directory_iterator is unspecified, hence the sort before lists are compared. Names
// starting with a dot are included, so a hidden temporary file left behind would show. A folder
// that does not exist makes the iterator throw, which fails the test.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(UserDefaults, FileLocation) {
  struct Case {
    const char* name;
    std::optional<std::string> configHome;
    std::string expected;
  } cases[] = {
      {"XDG_CONFIG_HOME unset", std::nullopt, "/home/someone/.config/com.example.client.plist"},
      {"XDG_CONFIG_HOME set", "/elsewhere/config", "/elsewhere/config/com.example.client.plist"},
      {"relative XDG_CONFIG_HOME is ignored", "relative/config",
       "/home/someone/.config/com.example.client.plist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnvironmentVariable home("HOME", "/home/someone");
    ScopedEnvironmentVariable config("XDG_CONFIG_HOME", c.configHome);
    // Nothing is saved in this test; it asks for the path alone, so the folders named in the rows
    // need not exist.
    EXPECT_EQ(UserDefaults("com.example.client").path(), c.expected);
  }
}

TEST(UserDefaults, WritingOneKeyKeepsTheRest) {
  // Serves both as the file's content before the save and as the reference for the kept values
  // afterwards.
  Plist rich = richDictionary();
  struct Case {
    const char* name;
    std::optional<std::string> before;  // none: no file (and no folder)
    std::vector<std::string> keptKeys;
    std::string asideName;                  // "" when nothing is set aside
    std::optional<std::string> olderAside;  // an earlier set-aside file
  } cases[] = {
      {"no file and no folder yet", std::nullopt, {}, "", std::nullopt},
      {"empty file", "", {}, "", std::nullopt},
      {"XML with every kind of value",
       serialized(rich.get(), false),
       {"Text", "Count", "Ratio", "Flag", "Blob", "When", "Nested"},
       "",
       std::nullopt},
      {"binary property list",
       serialized(rich.get(), true),
       {"Text", "Count", "Ratio", "Flag", "Blob", "When", "Nested"},
       "",
       std::nullopt},
      {"malformed file", "this is no property list", {}, "id.plist.malformed", std::nullopt},
      {"root that is no dictionary",
       "<plist><array/></plist>",
       {},
       "id.plist.malformed",
       std::nullopt},
      // Files that libplist reads but whose XML form would not read back
      // as they were: each is kept aside whole.
      {"XML whose text holds a NUL byte",
       regression("user_defaults_nul_in_text.plist"),
       {},
       "id.plist.malformed",
       std::nullopt},
      {"binary list holding the key twice",
       regression("user_defaults_key_twice.bplist"),
       {},
       "id.plist.malformed",
       std::nullopt},
      {"binary list with a date beyond what XML writes",
       regression("user_defaults_date_beyond_xml.bplist"),
       {},
       "id.plist.malformed",
       std::nullopt},
      {"malformed file beside an older set-aside one",
       "<plist><dict><key>",
       {},
       "id.plist.malformed-2",
       "older"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string folder = dir / "config";
    ScopedEnvironmentVariable config("XDG_CONFIG_HOME", folder);
    UserDefaults defaults("id");
    // 0640 differs from the 0600 that a new file gets, so the mode check at the end can tell
    // whether the save took over the old file's mode.
    if (c.before) test_support::writeFile(defaults.path(), *c.before, 0640);
    // Takes the first set-aside name, so the save has to move on to ".malformed-2" and must not
    // overwrite the older file.
    if (c.olderAside) test_support::writeFile(defaults.path() + ".malformed", *c.olderAside);

    // The capture begins after the files are in place and is read right after the save, so it
    // holds what the save itself wrote.
    test_support::StandardErrorCapture err;
    bool saved = defaults.setString("/picked/Zephrane.app", kKey);
    std::string errText = err.text();

    EXPECT_TRUE(saved);
    Plist after = parse(test_support::readFile(defaults.path()));
    ASSERT_TRUE(after);
    ASSERT_EQ(plist_get_node_type(after.get()), PLIST_DICT);
    // rfind with position 0 tests the beginning of the text. The row that starts from a binary
    // list therefore has to come out converted to XML.
    EXPECT_EQ(test_support::readFile(defaults.path()).rfind("<?xml", 0), 0u) << "written as XML";
    EXPECT_EQ(xmlOf(plist_dict_get_item(after.get(), kKey.c_str())),
              xmlOf(Plist(plist_new_string("/picked/Zephrane.app")).get()));
    // The kept keys and the saved one, nothing else. With the rich dictionary that is 7 + 1 = 8,
    // since the earlier value under kKey is replaced. Rows whose file was empty or set aside
    // expect 1, so nothing is salvaged from a malformed file.
    EXPECT_EQ(plist_dict_get_size(after.get()), c.keptKeys.size() + 1);
    for (const auto& key : c.keptKeys) {
      SCOPED_TRACE(key);
      EXPECT_EQ(xmlOf(plist_dict_get_item(after.get(), key.c_str())),
                xmlOf(plist_dict_get_item(rich.get(), key.c_str())));
    }

    // The lock file stays: removing it could let two savers lock different files.
    std::vector<std::string> expectedNames{"id.plist", "id.plist.lock"};
    if (c.olderAside) expectedNames.push_back("id.plist.malformed");
    if (c.asideName.empty()) {
      // An empty file counts as having no defaults yet: it is neither set aside nor reported.
      EXPECT_EQ(errText, "");
    } else {
      expectedNames.push_back(c.asideName);
      // The file set aside must equal the old one byte for byte, so whatever could not be carried
      // over is still there for the user.
      EXPECT_EQ(test_support::readFile(folder + "/" + c.asideName), *c.before);
      EXPECT_EQ(errText, "User defaults: " + defaults.path() +
                             " is not a property-list dictionary; kept it as " + folder + "/" +
                             c.asideName + "\n");
    }
    if (c.olderAside) {
      EXPECT_EQ(test_support::readFile(defaults.path() + ".malformed"), "older");
    }
    std::sort(expectedNames.begin(), expectedNames.end());
    EXPECT_EQ(namesIn(folder), expectedNames) << "no temporary file is left behind";
    struct stat st;
    ASSERT_EQ(stat(defaults.path().c_str(), &st), 0);
    // A file that existed passes its mode on to the new one, even when it was malformed and set
    // aside. A file made from nothing is open to its owner alone.
    EXPECT_EQ(st.st_mode & 07777, c.before ? 0640u : 0600u);
  }
}

TEST(UserDefaults, ReplacesTheFileInsteadOfRewritingIt) {
  TempDir dir;
  ScopedEnvironmentVariable config("XDG_CONFIG_HOME", dir.path());
  UserDefaults defaults("id");
  ASSERT_TRUE(defaults.setString("first", kKey));
  std::string firstBytes = test_support::readFile(defaults.path());
  // A reader that opened the old file keeps reading it whole.
  int reader = open(defaults.path().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);

  ASSERT_TRUE(defaults.setString("second", kKey));

  // The 16 spare bytes make a file that has grown visible; with a buffer of just the old size,
  // anything added at the end would go unseen.
  std::string seen(firstBytes.size() + 16, '\0');
  ssize_t n = pread(reader, seen.data(), seen.size(), 0);
  close(reader);
  // A failed read gives -1, which as a size_t would be a huge length. It becomes an empty string,
  // and the comparison then fails.
  seen.resize(n > 0 ? static_cast<size_t>(n) : 0);
  EXPECT_EQ(seen, firstBytes);
  EXPECT_NE(test_support::readFile(defaults.path()).find("second"), std::string::npos);
}

TEST(UserDefaults, UnusablePlacesAreReportedNotFatal) {
  enum class Obstacle { folder, file, selfLink };
  struct Case {
    const char* name;
    std::string configRelative;  // XDG_CONFIG_HOME below the temporary folder
    std::string obstacle;        // what is in the way, below the temporary folder
    Obstacle kind;
    std::string reason;
  } cases[] = {
      {"the defaults file is a directory", "config", "config/id.plist/sub", Obstacle::folder,
       "could not read"},
      // Unreadable also for root, whom a mode of 000 does not stop.
      {"the defaults file is a symbolic link to itself", "config", "config/id.plist",
       Obstacle::selfLink, "could not read"},
      {"the config folder is a regular file", "config", "config", Obstacle::file,
       "could not make the folder"},
      {"a parent of the config folder is a regular file", "blocked/config", "blocked",
       Obstacle::file, "could not make the folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    switch (c.kind) {
      case Obstacle::folder:
        // The obstacle's path ends in "id.plist/sub", which makes id.plist itself a directory with
        // something in it.
        test_support::makeDirectories(dir / c.obstacle);
        break;
      case Obstacle::file:
        test_support::writeFile(dir / c.obstacle, "in the way");
        break;
      case Obstacle::selfLink:
        // The folder has to exist before a link can be made in it. The link then points to its own
        // path, so following it fails for whoever tries, root included.
        std::filesystem::create_directories(std::filesystem::path(dir / c.obstacle).parent_path());
        std::filesystem::create_symlink(dir / c.obstacle, dir / c.obstacle);
        break;
    }
    ScopedEnvironmentVariable config("XDG_CONFIG_HOME", dir / c.configRelative);

    test_support::StandardErrorCapture err;
    // The return value is how the caller learns of the failure; the save must neither throw nor
    // end the process.
    bool saved = UserDefaults("id").setString("/picked/Zephrane.app", kKey);
    std::string errText = err.text();

    EXPECT_FALSE(saved);
    // The space after the reason is part of the check, and the path and the system's message are
    // left open. With the newline count below, the failure has to be told in a single line.
    EXPECT_EQ(errText.rfind("User defaults: " + c.reason + " ", 0), 0u) << errText;
    EXPECT_EQ(std::count(errText.begin(), errText.end(), '\n'), 1) << errText;
    // Whatever was in the way must still be there unchanged: a failed save may not clear a place
    // for itself. The link is read with read_symlink, since following it leads nowhere.
    switch (c.kind) {
      case Obstacle::folder:
        EXPECT_TRUE(std::filesystem::is_directory(dir / c.obstacle));
        break;
      case Obstacle::file:
        EXPECT_EQ(test_support::readFile(dir / c.obstacle), "in the way");
        break;
      case Obstacle::selfLink:
        EXPECT_EQ(std::filesystem::read_symlink(dir / c.obstacle), dir / c.obstacle);
        break;
    }
    std::vector<std::string> expectedNames{"id.plist", "id.plist.lock"};
    // Where reading failed, the lock file was already made, so it stands beside the obstacle named
    // id.plist. Where a regular file blocks the folder, there is no folder to list.
    if (c.kind != Obstacle::file) {
      EXPECT_EQ(namesIn(dir / c.configRelative), expectedNames) << "no temporary file is left";
    }
  }
}

TEST(UserDefaults, AFileThatCannotBeOpenedIsReportedAndKept) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "root opens a file of mode 000; the symbolic-link row of "
                    "UnusablePlacesAreReportedNotFatal covers an unreadable file for root";
  }
  TempDir dir;
  ScopedEnvironmentVariable config("XDG_CONFIG_HOME", dir.path());
  UserDefaults defaults("id");
  test_support::writeFile(defaults.path(), "<plist><dict/></plist>", 0000);

  test_support::StandardErrorCapture err;
  // Replacing a file by renaming needs rights on its folder, not on the file, so this save could
  // go through. It has to fail all the same, because the keys that could not be read would be
  // lost.
  bool saved = defaults.setString("/picked/Zephrane.app", kKey);
  std::string errText = err.text();

  EXPECT_FALSE(saved);
  EXPECT_EQ(errText, "User defaults: could not read " + defaults.path() + ": " +
                         std::strerror(EACCES) + "\n");
  // The test gives itself the right to read back, which is needed to show that the content is
  // untouched.
  chmod(defaults.path().c_str(), 0600);
  EXPECT_EQ(test_support::readFile(defaults.path()), "<plist><dict/></plist>");
}

TEST(UserDefaults, HostileFilesAreLeftAloneOrKeptAsideNeverRead) {
  for (const auto& c : test_support::hostileCases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ScopedEnvironmentVariable config("XDG_CONFIG_HOME", dir.path());
    UserDefaults defaults("id");
    test_support::placeHostileFile(c.kind, defaults.path(),
                                   {{kKey, common::PlistValue{std::string("/old")}}});
    // symlink_status does not follow links, so a link counts as a link whatever it points to. The
    // state is noted before the save and compared at the end.
    bool regular =
        std::filesystem::is_regular_file(std::filesystem::symlink_status(defaults.path()));
    // Deep files are ordinary files to the reader; the rest are no files to read.
    bool deep = c.kind == test_support::HostileKind::deepXML ||
                c.kind == test_support::HostileKind::deepBinary;
    // Reading is limited to the deep files: opening a FIFO without a writer would block, and a
    // device such as /dev/zero has no end.
    std::string before = deep ? test_support::readFile(defaults.path()) : "";

    test_support::StandardErrorCapture err;
    bool saved = defaults.setString("/picked/Zephrane.app", kKey);
    std::string errText = err.text();

    EXPECT_EQ(std::count(errText.begin(), errText.end(), '\n'), 1) << errText;
    // Two outcomes are possible. A deep file can be read but is not accepted as a dictionary, so
    // it is set aside and the save succeeds. The other kinds are refused before their content
    // counts, and the save fails with the place left as it was.
    if (deep) {
      EXPECT_TRUE(saved);
      EXPECT_EQ(errText, "User defaults: " + defaults.path() +
                             " is not a property-list dictionary; kept it as " + defaults.path() +
                             ".malformed\n");
      // Comparing inside EXPECT_TRUE keeps a failure from printing both files in full, as
      // EXPECT_EQ would.
      EXPECT_TRUE(test_support::readFile(defaults.path() + ".malformed") == before);
      auto stored = parse(test_support::readFile(defaults.path()));
      ASSERT_TRUE(stored);
      EXPECT_EQ(xmlOf(plist_dict_get_item(stored.get(), kKey.c_str())),
                xmlOf(Plist(plist_new_string("/picked/Zephrane.app")).get()));
    } else {
      const char* reason = c.kind == test_support::HostileKind::directory  ? "Is a directory"
                           : c.kind == test_support::HostileKind::oversize ? "File too large"
                                                                           : "Not a regular file";
      EXPECT_FALSE(saved);
      EXPECT_EQ(errText, "User defaults: could not read " + defaults.path() + ": " + reason + "\n");
      // The type is checked again after the save, because a rename could have put a regular file
      // in place of the FIFO or the link.
      EXPECT_EQ(
          std::filesystem::symlink_status(defaults.path()).type(),
          c.kind == test_support::HostileKind::directory ? std::filesystem::file_type::directory
          : c.kind == test_support::HostileKind::fifo    ? std::filesystem::file_type::fifo
          : c.kind == test_support::HostileKind::devZero ? std::filesystem::file_type::symlink
                                                         : std::filesystem::file_type::regular);
      // The oversize file is the one regular file in this branch, so its refusal rests on size and
      // not on type.
      EXPECT_EQ(regular, c.kind == test_support::HostileKind::oversize);
    }
  }
}

TEST(UserDefaults, AnIdentifierThatIsNoFileNameSavesNothing) {
  // The length given for "x\0y" keeps the bytes after the NUL. The rule applies to the identifier
  // itself: "." is refused even though adding ".plist" would make a usable name of it.
  for (const std::string& identifier :
       std::vector<std::string>{"../../escaped", "a/b", "/abs", ".", "..", "",
                                std::string("x\0y", 3), "line\nbreak/x"}) {
    SCOPED_TRACE(identifier);
    TempDir dir;
    // Neither "deep" nor "config" exists, so a folder or lock file made too early would show in
    // the listing below. "../../escaped" would lead from deep/config back to the temporary folder
    // itself, where the listing would find the file too.
    ScopedEnvironmentVariable config("XDG_CONFIG_HOME", dir / "deep/config");
    UserDefaults defaults(identifier);
    EXPECT_EQ(defaults.path(), "");

    test_support::StandardErrorCapture err;
    EXPECT_FALSE(defaults.setString("/picked/Zephrane.app", kKey));
    // The identifier is escaped for the message, as some of these hold a newline or a NUL byte
    // that would break up the line.
    EXPECT_EQ(err.text(), "User defaults: the bundle identifier \"" +
                              common::escapedForLog(identifier) +
                              "\" is not a file name; nothing saved\n");
    EXPECT_TRUE(namesIn(dir.path()).empty()) << "nothing is made, not even the folder";
  }
  // Names that merely hold dots are names.
  for (std::string identifier : {"...", ".hidden", "com.example..client"}) {
    SCOPED_TRACE(identifier);
    TempDir dir;
    ScopedEnvironmentVariable config("XDG_CONFIG_HOME", dir.path());
    UserDefaults defaults(identifier);
    EXPECT_EQ(defaults.path(), dir / (identifier + ".plist"));
    EXPECT_TRUE(defaults.setString("/picked/Zephrane.app", kKey));
  }
}

// A save reads the file, adds its key and replaces the whole file. If two savers read the same
// state, the later replacement would drop the other's key, so the steps have to run under the
// lock. Forty separate processes, starting with no file at all, compete for it here.
TEST(UserDefaults, ConcurrentSavesKeepEveryKey) {
  TempDir dir;
  ScopedEnvironmentVariable config("XDG_CONFIG_HOME", dir.path());
  constexpr int kSavers = 40;
  std::vector<pid_t> savers;
  for (int i = 0; i < kSavers; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      bool saved =
          UserDefaults("id").setString("value" + std::to_string(i), "key" + std::to_string(i));
      // _exit ends the child at once: it must not run the destructors of the dir and config it
      // inherited, nor go on to fork savers and run tests itself.
      _exit(saved ? 0 : 1);
    }
    savers.push_back(pid);
  }
  for (pid_t pid : savers) {
    int status = 0;
    // The file is read after the last saver has ended, so the count below sees the final state. A
    // saver that failed shows here by its exit status and not just as a missing key.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto stored = parse(test_support::readFile(UserDefaults("id").path()));
  ASSERT_TRUE(stored);
  EXPECT_EQ(plist_dict_get_size(stored.get()), static_cast<uint32_t>(kSavers));
  for (int i = 0; i < kSavers; ++i) {
    SCOPED_TRACE(i);
    // Checks that each value lies under its own key, which the count of 40 alone would not show.
    EXPECT_EQ(xmlOf(plist_dict_get_item(stored.get(), ("key" + std::to_string(i)).c_str())),
              xmlOf(Plist(plist_new_string(("value" + std::to_string(i)).c_str())).get()));
  }
}
