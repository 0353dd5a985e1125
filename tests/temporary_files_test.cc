// The names of registration's temporary files, and what a later run reads
// back from them.
#include "registration/temporary_files.h"

#include <gtest/gtest.h>

using registration::parseTemporaryName;
using registration::TemporaryName;

TEST(TemporaryFiles, ANameSaysItsTargetAndItsRun) {
  EXPECT_EQ(registration::temporaryNameFor("mimeapps.list", 4242), ".mimeapps.list.4242.XXXXXX");
  struct Case {
    const char* name;
    std::optional<TemporaryName> read;
  } cases[] = {
      {".mimeapps.list.4242.a1B2c3", TemporaryName{"mimeapps.list", 4242}},
      {".com.example.app.desktop.7.zzzzzz", TemporaryName{"com.example.app.desktop", 7}},
      {".mimeapps.list.a1B2c3", TemporaryName{"mimeapps.list", std::nullopt}},  // earlier runs'
      {".uca.xml.0123.abcdef", TemporaryName{"uca.xml.0123", std::nullopt}},    // no pid starts 0
      {".42.abcdef", TemporaryName{"42", std::nullopt}},
      {"mimeapps.list.a1B2c3", std::nullopt},  // GLib's, not ours
      {".mimeapps.list.4242.a1B2", std::nullopt},
      {".mimeapps.list.4242.a1B2c!", std::nullopt},
      {"..abcdef", std::nullopt},
      {".abcdef", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseTemporaryName(c.name), c.read);
  }
}
