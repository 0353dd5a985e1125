// What registration may touch, against the real bundle-register in private
// XDG folders: only the file names it writes (a user's copy of an entry
// stays), only an identifier's defaults that no other bundle carries, only a
// bundle that is gone rather than out of reach (a drive not mounted, in a
// mount namespace of the test's own; a folder its user cannot enter), never
// another program's change to mimeapps.list, and what a killed run left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "registration/desktop_entry.h"
#include "tests/support/registry_world.h"

using namespace test_support;

namespace {

namespace fs = std::filesystem;

std::string sampleClient(const RegistryWorld& world, const std::string& name = "Sample.app") {
  std::string client = world.root / name;
  writeSampleClientWithExtension(client);
  return canonical(client);
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
  return n;
}

// A pid that no process has now: a child's, reaped.
pid_t endedPid() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

bool runsAsRoot() { return geteuid() == 0; }

}  // namespace

TEST(RegistrationBounds, TakingBackRemovesOnlyTheFileNamesRegistrationWrites) {
  struct Case {
    const char* name;
    // The run that takes the registration back (after the bundle is deleted for --prune).
    std::vector<std::string> arguments;
    bool deleteBundle;
  } cases[] = {
      {"-u", {"-u"}, false},
      {"--prune", {"--prune"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegistryWorld world;
    std::string client = sampleClient(world);
    ASSERT_EQ(world.bundleRegister({client}).exitStatus, 0);
    // A menu editor's copy of the entry under another name, its own Name and
    // Exec, the mark kept; and a copy of the extension's service menu.
    std::string entry = readFile(world.desktopFile("com.example.sample"));
    std::string copy = world.dataHome + "/applications/my-sample.desktop";
    std::string edited = entry;
    for (auto [key, value] : {std::pair{"\nName=", "My Sample"}, {"\nExec=", "/usr/bin/true"}}) {
      size_t at = edited.find(key) + std::string(key).size();
      edited.replace(at, edited.find('\n', at) - at, value);
    }
    writeFile(copy, edited);
    std::string menus = world.dataHome + "/kio/servicemenus";
    std::string menu = menus + "/fernwatch-com.example.sample.FinderSync.desktop";
    ASSERT_TRUE(exists(menu));
    std::string menuCopy = menus + "/my-open-here.desktop";
    writeFile(menuCopy, readFile(menu));
    if (c.deleteBundle) fs::remove_all(client);

    std::vector<std::string> arguments = c.arguments;
    if (!c.deleteBundle) arguments.push_back(client);
    RunResult result = world.bundleRegister(arguments);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_FALSE(exists(world.desktopFile("com.example.sample"))) << "ours goes";
    EXPECT_FALSE(exists(menu)) << "ours goes";
    EXPECT_EQ(readFile(copy), edited) << "the user's copy stays";
    EXPECT_TRUE(exists(menuCopy)) << "the user's copy stays";
    EXPECT_EQ(
        count(result.err, copy + " names the bundle but is not an entry registration " + "wrote"),
        1u)
        << result.err;
    EXPECT_EQ(count(result.err, menuCopy + " names the bundle"), 1u) << result.err;
  }
}

TEST(RegistrationBounds, PurgeKeepsTheDefaultsOfAnIdentifierAnotherBundleCarries) {
  RegistryWorld world;
  std::string real = sampleClient(world, "Real.app");
  std::string copy = sampleClient(world, "Copy.app");  // the same identifier, never registered
  ASSERT_EQ(world.bundleRegister({real}).exitStatus, 0);
  std::string defaults = world.configHome + "/com.example.sample.plist";
  writeFile(defaults, "<plist version=\"1.0\"><dict/></plist>\n");

  RunResult purged = world.bundleRegister({"-u", "--purge", copy});
  EXPECT_EQ(purged.exitStatus, 0) << purged.err;
  EXPECT_EQ(purged.out, copy + ": not registered\n" + copy + ": kept " + defaults +
                            ": the bundle at " + real +
                            " carries the identifier com.example.sample too\n");
  EXPECT_TRUE(exists(defaults));

  // -u, later -u --purge: the registration gone, the defaults are the bundle's alone.
  ASSERT_EQ(world.bundleRegister({"-u", real}).exitStatus, 0);
  fs::remove_all(copy);
  purged = world.bundleRegister({"-u", "--purge", real});
  EXPECT_EQ(purged.exitStatus, 0) << purged.err;
  EXPECT_EQ(purged.out, real + ": not registered\n" + real + ": removed " + defaults + "\n");
  EXPECT_FALSE(exists(defaults));
}

// --prune and --check on a bundle that is gone or only out of reach. Each
// case runs in a mount namespace of its own (its mounts, and a bind-mounted
// /etc/fstab, are seen by nothing else), as root; the folder-a-user-cannot-
// enter case runs the registration as nobody, since root enters any folder.
TEST(RegistrationBounds, PruneTakesBackOnlyABundleThatIsGone) {
  if (!runsAsRoot()) GTEST_SKIP() << "mount namespaces and a second user need root";
  if (!exists("/usr/bin/unshare") || !exists("/usr/bin/setpriv")) {
    GTEST_SKIP() << "unshare and setpriv (util-linux) are needed";
  }
  struct Case {
    const char* name;
    // The shell lines that lay out the drive at $DRIVE and copy the bundle
    // from $SOURCE to $BUNDLE, and those that take it away before --prune.
    std::string before;
    std::string after;
    bool asNobody;
    const char* kept;  // the reason --prune gives, or none when it prunes
  } cases[] = {
      {"deleted", "mkdir -p \"$DRIVE\"", "rm -rf \"$BUNDLE\"", false, nullptr},
      {"a drive not mounted now: its empty mount point below /mnt",
       "mount -t tmpfs none /mnt && DRIVE=/mnt/drive && BUNDLE=$DRIVE/Apps/Sample.app && "
       "mkdir \"$DRIVE\" && mount -t tmpfs none \"$DRIVE\"",
       "umount \"$DRIVE\"", false, "/mnt/drive is empty: a drive not mounted now"},
      {"a mount point named in /etc/fstab, not mounted now",
       "printf 'none %s tmpfs defaults 0 0\\n' \"$DRIVE\" > \"$ROOT/fstab\" && "
       "mount --bind \"$ROOT/fstab\" /etc/fstab && mkdir -p \"$DRIVE\" && "
       "mount -t tmpfs none \"$DRIVE\" && touch \"$DRIVE/../stub\"",
       "umount \"$DRIVE\" && mkdir -p \"$DRIVE/Apps\"", false,
       "is a mount point named in /etc/fstab with nothing mounted on it now"},
      {"a mount point named in /etc/fstab, mounted, the bundle deleted",
       "printf 'none %s tmpfs defaults 0 0\\n' \"$DRIVE\" > \"$ROOT/fstab\" && "
       "mount --bind \"$ROOT/fstab\" /etc/fstab && mkdir -p \"$DRIVE\" && "
       "mount -t tmpfs none \"$DRIVE\"",
       "rm -rf \"$BUNDLE\"", false, nullptr},
      {"a folder its user cannot enter", "mkdir -p \"$DRIVE\"", "chmod 0 \"$DRIVE\"", true,
       "a folder above it cannot be searched: Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegistryWorld world;
    std::string source = sampleClient(world, "Source.app");
    ASSERT_EQ(chmod(world.root.path().c_str(), 0755), 0);
    std::string register_ = binDir() + "/bundle-register";
    std::string as = c.asNobody ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "";
    if (c.asNobody) {
      ASSERT_EQ(
          run("/bin/chown", {"chown", "-R", "nobody:nogroup", world.root.path()}, {}).exitStatus,
          0);
    }
    std::string script = "set -e\nDRIVE=$ROOT/drive\nBUNDLE=$DRIVE/Apps/Sample.app\n" + c.before +
                         "\nmkdir -p \"$(dirname \"$BUNDLE\")\" && cp -a \"$SOURCE\" \"$BUNDLE\"\n"
                         "chown -R --reference=\"$SOURCE\" \"$DRIVE\"\n" +
                         as + "\"$REGISTER\" \"$BUNDLE\" > \"$ROOT/register.out\"\n" + c.after +
                         "\n" + as + "\"$REGISTER\" --prune > \"$ROOT/prune.out\" 2>&1\n" + as +
                         "\"$REGISTER\" --check > \"$ROOT/check.out\" 2>&1 || true\n"
                         "echo \"$BUNDLE\" > \"$ROOT/bundle\"\n";
    RunResult ran = run("/usr/bin/unshare",
                        {"unshare", "-m", "--propagation", "private", "/bin/sh", "-c", script},
                        world.environment({"ROOT=" + world.root.path(), "SOURCE=" + source,
                                           "REGISTER=" + register_}));
    ASSERT_EQ(ran.exitStatus, 0) << ran.err << ran.out;
    std::string bundle = readFile(world.root / "bundle");
    bundle.pop_back();
    std::string pruned = readFile(world.root / "prune.out");
    std::string checked = readFile(world.root / "check.out");
    if (c.kept) {
      EXPECT_EQ(pruned.find(bundle + ": kept: not reachable now ("), 0u) << pruned;
      EXPECT_NE(pruned.find(c.kept), std::string::npos) << pruned;
      EXPECT_TRUE(exists(world.desktopFile("com.example.sample"))) << "the registration stays";
      EXPECT_NE(checked.find(bundle + ": not reachable now: "), std::string::npos) << checked;
    } else {
      EXPECT_EQ(pruned, bundle + ": removed (the bundle is gone)\n");
      EXPECT_FALSE(exists(world.desktopFile("com.example.sample")));
    }
    (void)chmod((world.root / "drive").c_str(), 0755);
  }
}

// Another program rewrites mimeapps.list in a loop while registrations come
// and go, as `gio mime` or a settings panel would: it reads the file, adds a
// default and renames its own temporary file over it. None of its defaults
// may be lost.
TEST(RegistrationBounds, AnotherProgramsChangeToMimeappsListIsNeverLost) {
  RegistryWorld world;
  std::string client = sampleClient(world);
  world.installSystemApplication("other", {});
  std::string list = world.mimeappsList();
  writeFile(list, "[Default Applications]\nx-scheme-handler/race0=other.desktop\n");
  constexpr int kDefaults = 500;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    close(ready[0]);
    for (int i = 1; i <= kDefaults; ++i) {
      std::string text = readFile(list);
      size_t group = text.find("[Default Applications]\n");
      std::string line = "x-scheme-handler/race" + std::to_string(i) + "=other.desktop\n";
      if (group == std::string::npos) {
        text += "[Default Applications]\n" + line;
      } else {
        text.insert(group + 23, line);
      }
      std::string temporary = list + ".XXXXXX";
      int fd = mkstemp(temporary.data());
      if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        _exit(1);
      }
      close(fd);
      if (rename(temporary.c_str(), list.c_str()) != 0) _exit(1);
      if (i == 1) (void)!write(ready[1], "r", 1);
      usleep(3000);
    }
    _exit(0);
  }
  close(ready[1]);
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  int runs = 0, status = 0;
  pid_t ended = 0;
  for (bool registering = true; (ended = waitpid(writer, &status, WNOHANG)) == 0 && runs < 400;
       registering = !registering, ++runs) {
    RunResult result =
        registering ? world.bundleRegister({client}) : world.bundleRegister({"-u", client});
    ASSERT_NE(result.exitStatus, -1);
    if (result.exitStatus != 0) {
      EXPECT_NE(result.err.find("cannot write " + list + ": another program changed it"),
                std::string::npos)
          << result.err;
    }
  }
  if (ended == 0) ended = waitpid(writer, &status, 0);
  ASSERT_EQ(ended, writer);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_GT(runs, 10);
  std::string text = readFile(list);
  int lost = 0;
  for (int i = 0; i <= kDefaults; ++i) {
    if (registration::desktop::defaultApplications(text,
                                                   "x-scheme-handler/race" + std::to_string(i)) !=
        std::vector<std::string>{"other.desktop"}) {
      ++lost;
    }
  }
  EXPECT_EQ(lost, 0) << "of " << kDefaults + 1 << " defaults, over " << runs << " runs";
  // Nothing of ours is left beside the list.
  for (const auto& entry : fs::directory_iterator(world.configHome)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".mimeapps.list.")) << entry.path();
  }
}

// What a killed run left: temporary files of names registration writes go
// once their run has ended or they are a minute old; anything else stays.
TEST(RegistrationBounds, ARunRemovesTheTemporaryFilesAKilledRunLeft) {
  RegistryWorld world;
  std::string client = sampleClient(world);
  std::string ended = std::to_string(endedPid());
  std::string alive = std::to_string(getpid());
  std::string applications = world.dataHome + "/applications";
  struct Case {
    std::string path;
    bool old;
    bool goes;
  } cases[] = {
      {world.configHome + "/.mimeapps.list." + ended + ".a1B2c3", false, true},
      {world.configHome + "/.mimeapps.list." + alive + ".a1B2c3", false, false},
      {world.configHome + "/.mimeapps.list." + alive + ".d4E5f6", true, true},
      {world.configHome + "/.mimeapps.list.g7H8i9", true, true},  // an earlier version's
      {world.configHome + "/.mimeapps.list.g7H8i0", false, false},
      {world.configHome + "/Thunar/.uca.xml." + ended + ".zzzzzz", false, true},
      {applications + "/.com.example.other.desktop." + ended + ".qwerty", false, true},
      {world.dataHome + "/icons/hicolor/48x48/apps/.com.example.other.png." + ended + ".asdfgh",
       false, true},
      {world.dataHome + "/icons/hicolor/scalable/apps/.com.example.other.svg." + ended + ".zxcvbn",
       false, true},
      {world.dataHome + "/dbus-1/services/.com.example.other.service." + ended + ".poiuyt", false,
       true},
      {world.dataHome + "/kio/servicemenus/.fernwatch-a.b.desktop." + ended + ".lkjhgf", false,
       true},
      {world.dataHome + "/file-manager/actions/.fernwatch-a.b.desktop." + ended + ".mnbvcx", false,
       true},
      {world.dataHome + "/icons/hicolor/48x48/apps/.notes.txt." + ended + ".abcdef", false, false},
      {world.configHome + "/.notes.txt." + ended + ".abcdef", true, false},  // not ours
      {world.configHome + "/mimeapps.list.abcdef", true, false},             // GLib's own
      {applications + "/.com.example.other.desktop." + ended + ".qwe", true, false},
  };
  for (const Case& c : cases) {
    writeFile(c.path, "left over\n");
    if (c.old) {
      struct utimbuf times {
        time(nullptr) - 120, time(nullptr) - 120
      };
      ASSERT_EQ(utime(c.path.c_str(), &times), 0);
    }
  }
  RunResult result = world.bundleRegister({client});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  for (const Case& c : cases) {
    EXPECT_EQ(exists(c.path), !c.goes) << c.path;
  }
}
