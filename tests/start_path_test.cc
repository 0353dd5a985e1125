#include <gtest/gtest.h>
#include <unistd.h>

#include "common/bundle.h"
#include "common/process_info.h"
#include "tests/support/test_support.h"

using common::Bundle;
using common::process_info::BareName;
using common::process_info::executablePath;
using common::process_info::recordElement0;
using common::process_info::startPath;

namespace {

// Puts the test program's own (absent) record back afterwards.
struct RecordedElement0 {
  explicit RecordedElement0(const char* element0, BareName bareName = BareName::foundOnPath) {
    recordElement0(element0, bareName);
  }
  ~RecordedElement0() { recordElement0(nullptr); }
};

}  // namespace

TEST(StartPath, ElementZeroWhenItNamesAPathElseTheRunningExecutable) {
  test_support::TempDir root;
  std::string client = root / "Client.app";
  std::string appex = client + "/Contents/PlugIns/FinderSync.appex";
  test_support::writeInfoPlist(
      client, {{"CFBundleIdentifier", common::PlistValue{std::string("com.example.client")}}});
  test_support::writeInfoPlist(
      appex,
      {{"CFBundleIdentifier", common::PlistValue{std::string("com.example.client.FinderSync")}}});
  char* saved = getcwd(nullptr, 0);
  ASSERT_TRUE(saved);
  ASSERT_EQ(chdir((client + "/Contents").c_str()), 0);
  struct Case {
    const char* element0;
    std::string start, bundle, mainBundle;
  } cases[] = {
      {"/no/such/Client.app/Contents/MacOS/Client", "/no/such/Client.app/Contents/MacOS/Client",
       "/no/such/Client.app", ""},
      {"./MacOS/../MacOS/Client", client + "/Contents/MacOS/Client", client, client},
      {"PlugIns/FinderSync.appex/Contents/MacOS/Fernwatch", appex + "/Contents/MacOS/Fernwatch",
       appex, appex},
      // Outside Contents/MacOS: the main bundle is the folder, the other
      // lookup still three up.
      {"/no/such/x/y/tool", "/no/such/x/y/tool", "/no/such", ""},
      // None, empty, or a bare name (found on PATH): the running executable.
      {nullptr, executablePath(), "", ""},
      {"", executablePath(), "", ""},
      {"Client", executablePath(), "", ""},
  };
  // The launcher takes a bare name as any relative path: from the working
  // directory, three components up (here, Contents/Client: the bundle's parent).
  {
    RecordedElement0 recorded("Client", BareName::relativePath);
    EXPECT_EQ(startPath(), client + "/Contents/Client");
    EXPECT_EQ(Bundle::startPathBundleURL()->path(), root.path());
  }
  {
    RecordedElement0 recorded("", BareName::relativePath);
    EXPECT_EQ(startPath(), executablePath());
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element0 ? c.element0 : "(none)");
    RecordedElement0 recorded(c.element0);
    EXPECT_EQ(startPath(), c.start);
    if (c.bundle.empty()) continue;
    EXPECT_EQ(Bundle::startPathBundleURL()->path(), c.bundle);
    auto bundle = Bundle::forStartPath();
    EXPECT_EQ(bundle ? bundle->url().path() : "", c.bundle.starts_with("/no/") ? "" : c.bundle);
    auto main = Bundle::mainBundle();
    EXPECT_EQ(main ? main->url().path() : "", c.mainBundle);
  }
  ASSERT_EQ(chdir(saved), 0);
  free(saved);
}
