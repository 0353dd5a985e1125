#include "platform/system_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

using platform::Result;
using platform::SystemError;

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
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(value.value(), "text");
  Result<std::string> failed(SystemError{"read", EIO});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), (SystemError{"read", EIO}));

  Result<void> done;
  EXPECT_TRUE(done.ok());
  Result<void> notDone = SystemError{"mkdir", ENOTDIR};
  ASSERT_FALSE(notDone);
  EXPECT_EQ(notDone.error().line(), "mkdir: Not a directory");
}
