/*
 * Checks which directories end up in the watched set and how that set is written out as one line
 * of text. The first test feeds a home path, a fake existence check and an optional volume list
 * through a table of cases, then compares both the resulting paths and the questions asked of the
 * check. The second formats ready-made sets, so it doesn't depend on the first.
 */
#include "fernwatch/watched_directories.h"

#include <gtest/gtest.h>

#include <set>

using common::AbsolutePath;
using fernwatch::watchedDirectorySet;
using fernwatch::watchingDirectoriesLine;

namespace {

std::vector<std::string> pathsOf(const std::set<AbsolutePath>& urls) {
  std::vector<std::string> paths;
  for (const auto& url : urls) paths.push_back(url.path());
  return paths;
}

std::vector<AbsolutePath> urls(std::initializer_list<const char*> paths) {
  std::vector<AbsolutePath> out;
  for (const char* p : paths) out.push_back(AbsolutePath::fromPath(p));
  return out;
}

}  // namespace

TEST(WatchedDirectories, HomeExistingFixedDirectoriesAndVolumesOnce) {
  struct Case {
    const char* name;
    std::string home;
    std::set<std::string> existing;
    std::optional<std::vector<AbsolutePath>> volumes;
    std::vector<std::string> expected;  // in the set's order
  } cases[] = {
      {"no fixed directory, no volume list", "/home/u", {}, std::nullopt, {"/home/u"}},
      {"home added without existing",
       "/nowhere/home",
       {"/tmp"},
       urls({}),
       {"/nowhere/home", "/tmp"}},
      {"every fixed directory",
       "/home/u",
       {"/Users", "/Applications", "/opt", "/usr/local", "/tmp", "/var"},
       std::nullopt,
       {"/Applications", "/Users", "/home/u", "/opt", "/tmp", "/usr/local", "/var"}},
      {"only existence counts, other paths ignored",
       "/h",
       {"/var", "/etc", "/usr"},
       std::nullopt,
       {"/h", "/var"}},
      {"volumes equal to earlier entries count once",
       "/Volumes/Data/u",
       {"/tmp"},
       urls({"/", "/tmp", "/Volumes/Data/u", "/media/usb", "/media/usb/"}),
       {"/", "/Volumes/Data/u", "/media/usb", "/tmp"}},
  };
  // In the last case seven candidates shrink to four: /tmp and the home path recur as volumes, and
  // /media/usb/ equals /media/usb.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> asked;
    // Records each query, so the test also pins that home and volumes are added without an
    // existence check.
    auto exists = [&](const std::string& path) {
      asked.push_back(path);
      return c.existing.count(path) > 0;
    };
    EXPECT_EQ(pathsOf(watchedDirectorySet(c.home, exists, c.volumes)), c.expected);
    // The same six queries in the same order are expected for every case, whatever exists.
    EXPECT_EQ(asked, (std::vector<std::string>{"/Users", "/Applications", "/opt", "/usr/local",
                                               "/tmp", "/var"}));
  }
}

TEST(WatchedDirectories, LineListsEachURLText) {
  struct Case {
    std::set<AbsolutePath> directories;
    std::string line;
  } cases[] = {
      {{AbsolutePath::fromPath("/home/u")}, "Watching directories: [file:///home/u]"},
      {{AbsolutePath::fromPath("/"), AbsolutePath::fromPath("/a b%s")},
       "Watching directories: [file:///, file:///a b%s]"},
  };
  // The second case pins that a space and %s come through verbatim, neither percent-encoded nor
  // treated as a format.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(watchingDirectoriesLine(c.directories), c.line);
  }
}
