// bundle-register --update on the executables of real client bundles: an old
// copy of a built program is replaced by it, anything else is left with one line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "common/version.h"
#include "tests/support/test_support.h"

using namespace test_support;
using common::PlistValue;

namespace {

const std::string kVersion = BRACKWELL_VERSION;

// The version with every digit made 0 (older) or 9 (newer), of the same
// length, so that it takes the place of the build's in a copy's stamp.
std::string versionWithDigits(char digit) {
  std::string version = kVersion;
  for (char& c : version) {
    if (c >= '0' && c <= '9') c = digit;
  }
  return version;
}

// A copy of the built `program` whose stamp says `version`.
void writeCopy(const std::string& program, const std::string& version, const std::string& path,
               int mode) {
  std::string bytes = readFile(binDir() + "/" + program);
  // Name and version each end in a zero byte. The last one keeps a longer version that merely
  // begins with this one from matching, as 1.2 would in 1.25.
  std::string stamp = program + std::string(1, '\0') + kVersion + std::string(1, '\0');
  size_t at = bytes.find(stamp);
  ASSERT_NE(at, std::string::npos) << program << " carries no stamp";
  // A second stamp would still carry the build's version after the edit, and the copy would no
  // longer be plainly old or new.
  ASSERT_EQ(bytes.find(stamp, at + 1), std::string::npos);
  // Skips the name and its zero byte, 9 + 1 = 10 bytes for Brackwell. As both versions have the
  // same length, no later byte of the executable moves.
  bytes.replace(at + program.size() + 1, version.size(), version);
  writeFile(path, bytes, mode);
  // chmod does not apply the umask, so the copy has exactly these permission bits.
  ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(mode)), 0);
}

// Gives file type and permissions together. lstat looks at a link itself, not at its target; if it
// fails, the zeroed struct gives 0, which is no file type.
mode_t modeOf(const std::string& path) {
  struct stat status {};
  lstat(path.c_str(), &status);
  return status.st_mode;
}

}  // namespace

TEST(BundleUpdate, AnOldCopyIsReplacedAndEverythingElseLeftWithOneLine) {
  const std::string older = versionWithDigits('0'), newer = versionWithDigits('9');
  ASSERT_NE(older, kVersion);
  ASSERT_NE(newer, kVersion);
  const std::string launcher = binDir() + "/Brackwell", fernwatch = binDir() + "/Fernwatch";
  struct Case {
    const char* name;
    bool withExtension;
    // Lays out Contents/MacOS/Example (and the extension's executable).
    std::function<void(const std::string& main, const std::string& extension)> make;
    std::function<std::string(const std::string& main, const std::string& extension)> lines;
    bool replaced;
  } cases[] = {
      {"older copies: replaced, their modes kept", true,
       [&](const std::string& main, const std::string& extension) {
         writeCopy("Brackwell", older, main, 0750);
         writeCopy("Fernwatch", older, extension, 0700);
       },
       [&](const std::string& main, const std::string& extension) {
         return main + ": updated from Brackwell " + older + " to " + kVersion + "\n" + extension +
                ": updated from Fernwatch " + older + " to " + kVersion + "\n";
       },
       true},
      {"a newer copy", false,
       [&](const std::string& main, const std::string&) {
         writeCopy("Brackwell", newer, main, 0755);
       },
       [&](const std::string& main, const std::string&) {
         return main + ": left as it is: Brackwell " + newer + " is newer than the installed " +
                kVersion + "\n";
       },
       false},
      {"links", true,
       [&](const std::string& main, const std::string& extension) {
         makeDirectories(main.substr(0, main.rfind('/')));
         makeDirectories(extension.substr(0, extension.rfind('/')));
         ASSERT_EQ(symlink(launcher.c_str(), main.c_str()), 0);
         ASSERT_EQ(symlink(fernwatch.c_str(), extension.c_str()), 0);
       },
       [&](const std::string& main, const std::string& extension) {
         return main + ": left as it is: a symbolic link to " + launcher + "\n" + extension +
                ": left as it is: a symbolic link to " + fernwatch + "\n";
       },
       false},
      {"a foreign file, and Fernwatch where the launcher belongs", false,
       [&](const std::string& main, const std::string&) {
         writeCopy("Fernwatch", older, main, 0755);
       },
       [&](const std::string& main, const std::string&) {
         return main + ": left as it is: not a copy of Brackwell\n";
       },
       false},
      {"a script", false,
       [&](const std::string& main, const std::string&) {
         writeFile(main, "#!/bin/sh\n# Brackwell 0.0.0\n", 0755);
       },
       [&](const std::string& main, const std::string&) {
         return main + ": left as it is: not a copy of Brackwell\n";
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    std::string bundle = root / "Example.app";
    std::string main = bundle + "/Contents/MacOS/Example";
    std::string appex = bundle + "/Contents/PlugIns/FinderSync.appex";
    std::string extension = appex + "/Contents/MacOS/Fernwatch";
    writeInfoPlist(bundle, {{"CFBundleExecutable", PlistValue{std::string("Example")}}});
    if (c.withExtension) writeInfoPlist(appex, {});
    c.make(main, extension);
    // What an update killed midway left, its process gone.
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    writeFile(main.substr(0, main.rfind('/')) + "/.Example." + std::to_string(gone) + ".aB3dE5",
              "half a copy");
    std::vector<std::string> slots{main};
    if (c.withExtension) slots.push_back(extension);
    std::vector<std::pair<mode_t, std::string>> before;
    for (const auto& slot : slots) {
      before.emplace_back(modeOf(slot), S_ISLNK(modeOf(slot)) ? "" : readFile(slot));
    }

    // --check names each old copy (and nothing else of the kind), changing nothing.
    TempDir home;
    auto checked = run(
        binDir() + "/bundle-register", {"bundle-register", "--check", bundle},
        environmentWith({"XDG_DATA_HOME=" + home / "data", "XDG_CONFIG_HOME=" + home / "config"}));
    if (c.replaced) {
      EXPECT_EQ(checked.exitStatus, 1);
      EXPECT_NE(checked.out.find(bundle + ": old copy: " + main + " is Brackwell " + older +
                                 " (installed: " + kVersion +
                                 "); bundle-register --update replaces it\n"),
                std::string::npos)
          << checked.out;
      EXPECT_NE(checked.out.find(bundle + ": old copy: " + extension + " is Fernwatch " + older),
                std::string::npos)
          << checked.out;
    } else {
      EXPECT_EQ(checked.out.find(": old copy: "), std::string::npos) << checked.out;
    }

    auto result = run(binDir() + "/bundle-register", {"bundle-register", "--update", bundle},
                      environmentWith({}));
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, c.lines(main, extension));
    for (size_t i = 0; i < slots.size(); ++i) {
      SCOPED_TRACE(slots[i]);
      EXPECT_EQ(modeOf(slots[i]), before[i].first);
      if (S_ISLNK(before[i].first)) continue;
      std::string built = readFile(i == 0 ? launcher : fernwatch);
      if (c.replaced) {
        EXPECT_TRUE(readFile(slots[i]) == built) << "not replaced";
      } else {
        EXPECT_TRUE(readFile(slots[i]) == before[i].second) << "changed";
      }
    }
    // Nothing is left beside the executables, not even what a killed update left.
    std::string folder = main.substr(0, main.rfind('/'));
    EXPECT_EQ(run("/bin/ls", {"ls", "-A", folder}, {}).out, "Example\n");
  }
}

namespace {

struct User {
  uid_t uid;
  gid_t gid;
};
// The unprivileged user the root rows hand bundles to.
std::optional<User> nobody() {
  const passwd* user = getpwnam("nobody");
  if (!user) return std::nullopt;
  return User{user->pw_uid, user->pw_gid};
}

struct stat statusOf(const std::string& path) {
  struct stat status {};
  lstat(path.c_str(), &status);
  return status;
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

RunResult update(const std::string& bundle) {
  return run(binDir() + "/bundle-register", {"bundle-register", "--update", bundle},
             environmentWith({}));
}

}  // namespace

// An administrator's --update: a copy is never left set-user-ID, and a
// user's copy stays the user's, made by the user's own run.
TEST(BundleUpdate, RootUpdatesAUsersCopyAsThatUserAndNeverSetUserID) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: an update run by root over a user's bundle";
  auto user = nobody();
  if (!user) GTEST_SKIP() << "needs the user nobody";
  for (User owner : {User{0, 0}, *user}) {
    SCOPED_TRACE("the bundle of user " + std::to_string(owner.uid));
    TempDir root;
    ASSERT_EQ(chmod(root.path().c_str(), 0755), 0);
    std::string bundle = root / "Example.app";
    std::string main = bundle + "/Contents/MacOS/Example";
    writeInfoPlist(bundle, {{"CFBundleExecutable", PlistValue{std::string("Example")}}});
    writeCopy("Brackwell", versionWithDigits('0'), main, 0755);
    std::string ids = std::to_string(owner.uid) + ":" + std::to_string(owner.gid);
    ASSERT_EQ(run("/bin/chown", {"chown", "-R", ids, bundle}, {}).exitStatus, 0);
    ASSERT_EQ(chmod(main.c_str(), 04755), 0);  // after chown, which clears it

    RunResult result = update(bundle);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(result.out.find(main + ": updated from Brackwell"), std::string::npos) << result.out;
    struct stat status = statusOf(main);
    EXPECT_EQ(status.st_mode & 07777, 0755u) << "the set-user-ID bit is not kept";
    EXPECT_EQ(status.st_uid, owner.uid) << "written by the owner's own run";
    EXPECT_EQ(status.st_gid, owner.gid);
    EXPECT_TRUE(readFile(main) == readFile(binDir() + "/Brackwell"));
    EXPECT_EQ(namesIn(bundle + "/Contents/MacOS"), std::vector<std::string>{"Example"});
  }
}

// Contents/MacOS swapped for a link to a folder elsewhere: planted before
// the run, and swapped to and fro while runs go on; nothing is ever written
// outside the bundle.
TEST(BundleUpdate, AFolderSwappedForALinkSendsNoWriteOutside) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the folder elsewhere is root's";
  const std::string older = versionWithDigits('0');
  TempDir root;
  std::string bundle = root / "Example.app";
  std::string contents = bundle + "/Contents";
  std::string outside = root / "system";
  writeInfoPlist(bundle, {{"CFBundleExecutable", PlistValue{std::string("Example")}}});
  writeCopy("Brackwell", older, outside + "/Example", 04755);
  std::string before = readFile(outside + "/Example");
  auto outsideIntact = [&] {
    EXPECT_EQ(namesIn(outside), std::vector<std::string>{"Example"});
    EXPECT_TRUE(readFile(outside + "/Example") == before) << "written outside the bundle";
    EXPECT_EQ(statusOf(outside + "/Example").st_mode & 07777, 04755u);
  };

  // Planted: the link is there before the run.
  ASSERT_EQ(symlink(outside.c_str(), (contents + "/MacOS").c_str()), 0);
  RunResult planted = update(bundle);
  EXPECT_EQ(planted.exitStatus, 1);
  EXPECT_NE(planted.err.find(contents + "/MacOS is not a folder (a symbolic link is not "
                                        "followed); nothing was written"),
            std::string::npos)
      << planted.err;
  outsideIntact();

  // Racing: a real Contents/MacOS and the link trade places as fast as they can.
  ASSERT_EQ(rename((contents + "/MacOS").c_str(), (contents + "/Link").c_str()), 0);
  writeCopy("Brackwell", older, contents + "/MacOS/Example", 0755);
  int real = open((contents + "/MacOS").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(real, 0);
  pid_t racer = fork();
  ASSERT_GE(racer, 0);
  if (racer == 0) {
    for (;;) {
      (void)renameat2(AT_FDCWD, (contents + "/MacOS").c_str(), AT_FDCWD,
                      (contents + "/Link").c_str(), RENAME_EXCHANGE);
    }
  }
  // A bounded number of rounds within a bounded time: a sanitizer build runs
  // each update many times slower.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int i = 0; i < 150 && !HasFailure() && std::chrono::steady_clock::now() < until; ++i) {
    RunResult raced = update(bundle);
    ASSERT_NE(raced.exitStatus, -1);
    outsideIntact();
    // The real copy is made old again, wherever the racer has put its folder.
    std::string path = "/proc/self/fd/" + std::to_string(real) + "/Example";
    if (readFile(path) == readFile(binDir() + "/Brackwell")) {
      ASSERT_EQ(unlink(path.c_str()), 0);
      writeCopy("Brackwell", older, path, 0755);
    }
  }
  kill(racer, SIGKILL);
  waitpid(racer, nullptr, 0);
  close(real);
  outsideIntact();
}
