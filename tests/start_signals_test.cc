/*
 * Checks how the mask of ignored signals is parsed out of a process status text, using made-up
 * texts rather than a live process.
 */
#include "launcher/start_signals.h"

#include <gtest/gtest.h>

#include <string>

// The SigIgn line of /proc/<pid>/status, read as the kernel writes it.
TEST(StartSignals, IgnoredSignalMaskIsReadFromTheStatusText) {
  struct Case {
    const char* name;
    std::string status;
    std::optional<uint64_t> mask;
  };
  const std::string before = "Name:\tbrackwell\nSigQ:\t0/63457\nSigPnd:\t0000000000000000\n";
  const std::string after = "\nSigCgt:\t0000000000010000\nCapInh:\t0000000000000000\n";
  const Case cases[] = {
      {"none ignored", before + "SigIgn:\t0000000000000000" + after, 0},
      {"SIGPIPE and SIGCHLD", before + "SigIgn:\t0000000000011000" + after,
       (1ULL << (SIGPIPE - 1)) | (1ULL << (SIGCHLD - 1))},
      {"the highest real-time signal", before + "SigIgn:\t8000000000000000" + after, 1ULL << 63},
      {"the last line, without a newline", before + "SigIgn:\t0000000000000004", 1ULL << 2},
      {"the field name elsewhere is not the line", "Name:\tSigIgn:\t1\nSigCgt:\t0\n", std::nullopt},
      {"no SigIgn line", before + "SigBlk:\t0000000000000000" + after, std::nullopt},
      {"cut right after the field name", before + "SigIgn:", 0},
  };
  // Signal n is bit n - 1, so on Linux x86 SIGPIPE (13) and SIGCHLD (17) give 0x1000 | 0x10000 =
  // 0x11000. A missing line gives nullopt, but a line without digits gives 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(launcher::ignoredSignalMask(c.status), c.mask);
  }
}
