// The lock that registration runs take on the configuration folder, with
// short bounds: told once after the notice, given up at the bound, had as
// soon as the holder lets go.
#include "common/folder_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "common/problems.h"
#include "registration/user_files.h"
#include "tests/support/test_support.h"

using common::FolderLock;
using test_support::exists;
using test_support::TempDir;

namespace {

constexpr std::chrono::milliseconds kNotice{50};
constexpr std::chrono::milliseconds kBound{300};

// Another registration: a descriptor of its own on the folder, holding its flock.
class OtherHolder {
 public:
  explicit OtherHolder(const std::string& folder)
      : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~OtherHolder() { close(fd_); }
  bool take() const { return flock(fd_, LOCK_EX | LOCK_NB) == 0; }
  void letGo() const { (void)flock(fd_, LOCK_UN); }

 private:
  int fd_;
};

}  // namespace

TEST(FolderLock, IsToldOnceAfterTheNoticeAndGivenUpAtTheBound) {
  struct Case {
    const char* name;
    bool held;
    bool letGoWhenTold;  // the holder lets go once the waiting one is told
    bool acquired;
    int told;
  } cases[] = {
      {"free", false, false, true, 0},
      {"held, then let go", true, true, true, 1},
      {"held past the bound", true, false, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    OtherHolder other(dir.path());
    if (c.held) {
      ASSERT_TRUE(other.take());
    }
    int told = 0;
    auto lock = FolderLock::acquireWithin(dir.path(), kNotice, kBound, [&] {
      ++told;
      if (c.letGoWhenTold) other.letGo();
    });
    EXPECT_EQ(told, c.told);
    ASSERT_EQ(lock.ok(), c.acquired);
    if (!c.acquired) {
      EXPECT_EQ(lock.error().call, "flock");
      EXPECT_EQ(lock.error().errnum, ETIMEDOUT);
      continue;
    }
    // Held by the object, and by it alone until it goes.
    EXPECT_FALSE(other.take());
    { auto gone = std::move(lock); }
    EXPECT_TRUE(other.take());
  }
}

TEST(FolderLock, MakesAMissingFolderAndItsParents) {
  TempDir dir;
  std::string folder = dir / "a/b/c";
  auto lock = FolderLock::acquireWithin(folder, kNotice, kBound, [] {});
  ASSERT_TRUE(lock.ok()) << lock.error().line();
  EXPECT_TRUE(exists(folder));
}

TEST(FolderLock, ARegistrationThatCannotLockChangesNothingAndSaysWhy) {
  TempDir dir;
  OtherHolder other(dir.path());
  ASSERT_TRUE(other.take());
  bool worked = false;
  test_support::StandardErrorCapture capture;
  common::Problems problems = registration::underFolderLock(
      dir.path(),
      [&] {
        worked = true;
        return common::Problems();
      },
      kNotice, kBound);
  std::string err = capture.text();
  EXPECT_FALSE(worked);
  EXPECT_EQ(err, registration::lockWaitLine(dir.path()) + "\n");
  EXPECT_EQ(registration::lockWaitLine(dir.path()),
            "bundle-register: waiting for the lock on " + dir.path() +
                ", which another registration holds (giving up after 30 seconds)");
  EXPECT_EQ(problems.lines(), std::vector<std::string>{"cannot lock " + dir.path() +
                                                       ": another registration has held it for "
                                                       "30 seconds; nothing was changed"});
  EXPECT_EQ(registration::lockFailure("/f", common::SystemError{"open", EACCES}),
            "cannot lock /f: Permission denied");
}
