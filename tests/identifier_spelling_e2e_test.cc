// bundle-register and identifiers that differ only in case: the factory's
// identifier in another spelling, and a second bundle whose identifier is an
// earlier registration's in another case.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/registry_world.h"

using namespace test_support;

// Each case gets one world for all its steps, so what an earlier step registered is what a later
// one can collide with. A step counts as refused only if the exit status is 1, the error line
// matches exactly and no desktop file appears under the refused spelling.
TEST(IdentifierSpelling, BundleRegisterRefusesAnotherSpellingOfARegisteredIdentifier) {
  struct Step {
    std::string bundle;      // below the root
    std::string identifier;  // its CFBundleIdentifier now; "" deletes the bundle
    std::string refusal;     // after "bundle-register: <bundle>: "; "" for a registration
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"the factory's identifier in another spelling",
       {{"Fake.app", "com.dulmex.ZEPHRANE",
         "the identifier com.dulmex.ZEPHRANE is the factory's, com.dulmex.Zephrane, in another "
         "spelling"}}},
      {"the factory's identifier spelled as it spells it",
       {{"Zephrane.app", "com.dulmex.Zephrane", ""}}},
      {"the second of two case variants",
       {{"A.app", "com.example.Foo", ""},
        {"B.app", "com.example.FOO",
         "the identifier com.example.FOO differs only in case from com.example.Foo, registered "
         "for @/A.app"}}},
      {"a bundle registered again under another spelling of its own identifier",
       {{"A.app", "com.example.Foo", ""}, {"A.app", "com.example.FOO", ""}}},
      {"the first variant's bundle is gone",
       {{"A.app", "com.example.Foo", ""}, {"A.app", "", ""}, {"B.app", "com.example.FOO", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RegistryWorld world;
    // Canonical because this path is compared literally with the one bundle-register prints.
    const std::string root = canonical(world.root.path());
    for (const Step& step : c.steps) {
      std::string bundle = root + "/" + step.bundle;
      // Deleting is all this step does: no command runs, so the next step meets a registration
      // whose bundle has gone and must still succeed.
      if (step.identifier.empty()) {
        std::filesystem::remove_all(bundle);
        continue;
      }
      writeRecordingBundle(bundle, clientInfo(step.identifier, {}));
      RunResult result = world.bundleRegister({bundle});
      std::string desktopFile = world.desktopFile(step.identifier);
      if (step.refusal.empty()) {
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_TRUE(exists(desktopFile)) << step.identifier;
        continue;
      }
      // The table is built before the world's directory exists, so "@" holds its place: "@/A.app"
      // becomes the root followed by "/A.app". A refusal without "@" is compared as written.
      std::string refusal = step.refusal;
      if (size_t at = refusal.find('@'); at != std::string::npos) refusal.replace(at, 1, root);
      EXPECT_EQ(result.exitStatus, 1);
      EXPECT_EQ(result.err, "bundle-register: " + bundle + ": " + refusal + "\n");
      // In the case-variant case this relies on the two spellings naming different files, since
      // the one for com.example.Foo stays from the step before.
      EXPECT_FALSE(exists(desktopFile)) << step.identifier;
    }
  }
}
