// bundle-register --update on the executables of real client bundles: an old
// copy of a built program is replaced by it, anything else is left with one line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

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
  // A build version made only of 0s or only of 9s would give a copy that is not older or not
  // newer, and the cases below would prove nothing.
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
         // Neither mode is the 0755 of the other cases, so an update that set a fixed 0755 would
         // show in the mode comparison.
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
         // The stamp is genuine and old but names another program than the one expected in this
         // slot, so age alone must not lead to a replacement.
         writeCopy("Fernwatch", older, main, 0755);
       },
       [&](const std::string& main, const std::string&) {
         return main + ": left as it is: not a copy of Brackwell\n";
       },
       false},
      {"a script", false,
       [&](const std::string& main, const std::string&) {
         // The text has name and version with a space between them, not the zero bytes of a stamp.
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
    // The property list calls the main executable Example, so a copy of Brackwell has to be
    // recognised by its stamp and not by its file name.
    writeInfoPlist(bundle, {{"CFBundleExecutable", PlistValue{std::string("Example")}}});
    if (c.withExtension) writeInfoPlist(appex, {});
    c.make(main, extension);
    std::vector<std::string> slots{main};
    if (c.withExtension) slots.push_back(extension);
    std::vector<std::pair<mode_t, std::string>> before;
    for (const auto& slot : slots) {
      before.emplace_back(modeOf(slot), S_ISLNK(modeOf(slot)) ? "" : readFile(slot));
    }

    // --check names each old copy (and nothing else of the kind), changing nothing.
    TempDir home;
    // Data and config folders inside a temporary directory keep the user's own registrations out
    // of the result.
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
    // Leaving a file as it is counts as success: the status is 0 and the reason goes to standard
    // output.
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, c.lines(main, extension));
    for (size_t i = 0; i < slots.size(); ++i) {
      SCOPED_TRACE(slots[i]);
      // The mode holds the file type too, so a link turned into a regular file fails here.
      EXPECT_EQ(modeOf(slots[i]), before[i].first);
      if (S_ISLNK(before[i].first)) continue;
      std::string built = readFile(i == 0 ? launcher : fernwatch);
      if (c.replaced) {
        // A plain comparison inside EXPECT_TRUE keeps the bytes of whole executables out of a
        // failure message.
        EXPECT_TRUE(readFile(slots[i]) == built) << "not replaced";
      } else {
        EXPECT_TRUE(readFile(slots[i]) == before[i].second) << "changed";
      }
    }
    // Nothing is left beside the executables.
    std::string folder = main.substr(0, main.rfind('/'));
    // With -A the list includes dot files, so a hidden temporary file left by the replacement
    // would show.
    EXPECT_EQ(run("/bin/ls", {"ls", "-A", folder}, {}).out, "Example\n");
  }
}
