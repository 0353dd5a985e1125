/*
 * Checks the small types that carry failures and descriptors: the text of a SystemError, Result
 * and Expected holding either a value or an error, and the single ownership of ScopedFD. The
 * descriptor test works on a real pipe and asks the kernel what is still open.
 */
#include "common/system_error.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/expected.h"
#include "common/scoped_fd.h"

using common::Result;
using common::SystemError;

TEST(SystemError, DescribesTheErrnoAndMakesThePerrorLine) {
  struct Case {
    SystemError error;
    std::string description, line;
  } cases[] = {
      {{"posix_spawn", ENOENT},
       "No such file or directory",
       "posix_spawn: No such file or directory"},
      {{"open", EACCES}, "Permission denied", "open: Permission denied"},
      {{"rename", EXDEV}, "Invalid cross-device link", "rename: Invalid cross-device link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.error.description(), c.description);
    EXPECT_EQ(c.error.line(), c.line);
  }
}

TEST(Result, HoldsTheValueOrTheError) {
  Result<std::string> value(std::string("text"));
  // ASSERT ends the test here, so value() is not called on a Result that holds an error.
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(value.value(), "text");
  Result<std::string> failed(SystemError{"read", EIO});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), (SystemError{"read", EIO}));

  Result<void> done;
  EXPECT_TRUE(done.ok());
  // Initialised with "=", this also needs the implicit conversion that lets a function simply
  // return a SystemError.
  Result<void> notDone = SystemError{"mkdir", ENOTDIR};
  ASSERT_FALSE(notDone);
  EXPECT_EQ(notDone.error().line(), "mkdir: Not a directory");
}

TEST(ScopedFD, ClosesOnceWhateverOwnsItLast) {
  // F_GETFD changes nothing and fails on a closed descriptor, so it serves as a probe.
  auto isOpen = [](int fd) { return fcntl(fd, F_GETFD) != -1; };
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    common::ScopedFD read(fds[0]);
    common::ScopedFD write(fds[1]);
    common::ScopedFD moved(std::move(read));
    // Looking at the moved-from object is intended: if it still held the number, two owners would
    // close it.
    EXPECT_FALSE(read.isValid());
    EXPECT_EQ(moved.get(), fds[0]);
    common::ScopedFD reset(std::move(write));
    EXPECT_FALSE(write.isValid());
    reset.reset();
    // Probed before anything else is opened, since the kernel hands out a freed number again.
    EXPECT_FALSE(isOpen(fds[1]));
    common::ScopedFD assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.get(), fds[0]);
    EXPECT_TRUE(isOpen(fds[0]));
  }
  // `assigned` was the last owner and closed it at the end of the block.
  EXPECT_FALSE(isOpen(fds[0]));
}

TEST(Expected, HoldsTheValueOrTheOneRefusal) {
  common::Expected<std::string> value(std::string("text"));
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value, "text");
  EXPECT_EQ(value->size(), 4u);
  common::Expected<std::string> refused(common::Problem{"the path is empty"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().line, "the path is empty");
  common::Expected<void> done;
  EXPECT_TRUE(done.ok());
  common::Expected<void> notDone(common::Problem{"no"});
  ASSERT_FALSE(notDone);
  EXPECT_EQ(notDone.error(), (common::Problem{"no"}));
}
