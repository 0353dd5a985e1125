#include <gtest/gtest.h>

#include "launcher/brackwell.h"
#include "tests/support/test_support.h"

using common::AbsolutePath;
using common::PlistValue;
using test_support::TempDir;
using test_support::writeFile;

namespace {

const std::string kFirst = "Contents/Resources/Varnhold";
const std::string kSecond = "Contents/Resources/Varnhold.app/Contents/MacOS/Varnhold";

// A candidate as a file with the given mode, or a directory when mode is 0.
struct Candidate {
  std::string relative;
  int mode;
};

void layOut(const std::string& bundle, const std::vector<Candidate>& candidates) {
  test_support::makeDirectories(bundle + "/Contents/Resources");
  for (const auto& c : candidates) {
    if (c.mode == 0) {
      test_support::makeDirectories(bundle + "/" + c.relative);
    } else {
      writeFile(bundle + "/" + c.relative, "#!/bin/sh\n", c.mode);
    }
  }
}

}  // namespace

TEST(FactoryLocation, CandidateOrderAndValidity) {
  struct Case {
    const char* name;
    std::vector<Candidate> candidates;
    std::optional<std::string> executable;
    bool valid;
  } cases[] = {
      {"both executable: first wins", {{kFirst, 0755}, {kSecond, 0755}}, kFirst, true},
      {"only nested", {{kSecond, 0755}}, kSecond, true},
      {"neither executable", {{kFirst, 0644}, {kSecond, 0644}}, std::nullopt, true},
      {"first not executable, second is", {{kFirst, 0644}, {kSecond, 0755}}, kSecond, true},
      {"first is a directory", {{kFirst, 0}}, std::nullopt, true},
      {"no candidates", {}, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    layOut(dir / "Zephrane.app", c.candidates);
    AbsolutePath factory = AbsolutePath::fromPath(dir / "Zephrane.app");
    auto found = Brackwell::getFactoryExecutable(factory);
    std::optional<std::string> expected;
    if (c.executable) expected = factory.appending(*c.executable).path();
    EXPECT_EQ(found ? std::optional(found->path()) : std::nullopt, expected);
    EXPECT_EQ(Brackwell::validateFactory(factory), c.valid);
  }
}

TEST(FactoryLocation, ValidateRejectsFilesAndBundlesWithoutResources) {
  TempDir dir;
  writeFile(dir / "Plain.app", "not a bundle");
  test_support::makeDirectories(dir / "Bare.app/Contents");
  EXPECT_FALSE(Brackwell::validateFactory(AbsolutePath::fromPath(dir / "Plain.app")));
  EXPECT_FALSE(Brackwell::validateFactory(AbsolutePath::fromPath(dir / "Bare.app")));
  EXPECT_FALSE(Brackwell::validateFactory(AbsolutePath::fromPath(dir / "Missing.app")));
}

TEST(FactoryLocation, FindsTheFactoryThroughTheRegistry) {
  TempDir home;
  test_support::ScopedEnvironmentVariable scopedHome("HOME", home.path());

  EXPECT_FALSE(Brackwell::findVarnholdExecutable()) << "nothing registered";

  // Registered under another spelling of the identifier, but without an executable.
  std::string factory = home / "Applications/Zephrane.app";
  test_support::writeInfoPlist(
      factory, {{"CFBundleIdentifier", PlistValue{std::string("COM.Dulmex.ZEPHRANE")}}});
  layOut(factory, {{kFirst, 0644}});
  EXPECT_FALSE(Brackwell::findVarnholdExecutable()) << "registered but not executable";

  layOut(factory, {{kSecond, 0755}});
  auto found = Brackwell::findVarnholdExecutable();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path(), factory + "/" + kSecond);
}
