// What a click on one of the client's notifications does, as plain logic:
// who answers it, the action sent, the client's name and path on the bus, and
// the bounded record of the notifications whose clicks the launcher answers.
#include "launcher/notify/notification_clicks.h"

#include <gtest/gtest.h>

using namespace launcher::notify;

// The exact name gnome-shell outranks the capabilities, so it gets byTheService although it lists
// actions; for other names, GNOME-SHELL and the empty one included, the actions capability alone
// decides.
TEST(ClickHandling, ByWhatTheServiceSaysOfItself) {
  using Capabilities = std::vector<std::string>;
  struct Case {
    const char* serverName;
    Capabilities capabilities;
    ClickHandling expected;
    std::vector<std::string> actions;
  } cases[] = {
      {"gnome-shell", {"actions", "body", "body-markup"}, ClickHandling::byTheService, {}},
      {"dunst",
       {"actions", "body", "body-hyperlinks", "body-markup"},
       ClickHandling::byTheLauncher,
       {"default", "Sample Client"}},
      {"Xfce Notify Daemon",
       {"actions", "body"},
       ClickHandling::byTheLauncher,
       {"default", "Sample Client"}},
      {"", {"actions"}, ClickHandling::byTheLauncher, {"default", "Sample Client"}},
      {"notification_service", {"body"}, ClickHandling::none, {}},
      {"", {}, ClickHandling::none, {}},
      {"GNOME-SHELL", {"actions"}, ClickHandling::byTheLauncher, {"default", "Sample Client"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serverName);
    EXPECT_EQ(clickHandling(c.serverName, c.capabilities), c.expected);
    // Fed with the expected handling, not the computed one, so a wrong clickHandling does not also
    // fail this check.
    EXPECT_EQ(clickActions(c.expected, "Sample Client"), c.actions);
  }
}

// The path is the identifier with a leading slash, dots turned into slashes and hyphens into
// underscores: com.example.my-app gives /com/example/my_app. The name itself keeps its hyphen.
TEST(ActivationTarget, TheBundleIdentifierAsGApplicationRegistersIt) {
  struct Case {
    const char* identifier;
    std::optional<ActivationTarget> expected;
  } cases[] = {
      {"com.example.sample", ActivationTarget{"com.example.sample", "/com/example/sample"}},
      {"com.example.my-app", ActivationTarget{"com.example.my-app", "/com/example/my_app"}},
      {"org._x.A_b-C", ActivationTarget{"org._x.A_b-C", "/org/_x/A_b_C"}},
      {"sample", std::nullopt},
      {"com.example.1app", std::nullopt},
      {"com..example", std::nullopt},
      {"com.example.my app", std::nullopt},
      {":1.42", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identifier);
    EXPECT_EQ(activationTarget(c.identifier), c.expected);
  }
  // One letter, a dot and 254 more letters: well formed, so only the length, one over D-Bus's
  // limit of 255, rules it out.
  EXPECT_EQ(activationTarget(std::string(256, 'a').replace(1, 1, ".")), std::nullopt);
}

TEST(ActivationPlatformData, TheTokenUnderBothNames) {
  EXPECT_EQ(activationPlatformData(std::nullopt), (std::map<std::string, std::string>{}));
  EXPECT_EQ(activationPlatformData("t1"),
            (std::map<std::string, std::string>{{"activation-token", "t1"},
                                                {"desktop-startup-id", "t1"}}));
}

// The steps share one record and build on each other, so their order and the times passed in
// matter.
TEST(PostedNotificationIds, OnlyTheCurrentOwnersOwnIdsWithinTheBounds) {
  using Found = std::optional<std::optional<std::string>>;
  // The outer optional says whether the click is answered at all, the inner one whether a token
  // came with it; this value is an answered click without a token.
  const Found untokened{std::optional<std::string>{}};
  PostedNotificationIds ids(/*limit=*/3, /*lifetime=*/100);
  ids.add(":1.5", 7, 0);  // the first owner to answer becomes the owner
  ids.add(":1.6", 8, 0);  // another one's is not kept
  // None of these three calls may touch id 7: the first and last come from a sender that is not
  // the owner, the second names an unknown id.
  ids.setToken(":1.6", 7, "foreign", 1);
  ids.setToken(":1.5", 9, "never posted", 1);
  ids.close(":1.6", 7);
  struct Case {
    const char* name;
    const char* sender;
    uint32_t id;
    uint64_t now;
    Found expected;
  } cases[] = {
      {"ours, from the owner", ":1.5", 7, 10, untokened},
      {"ours, from another sender", ":1.6", 7, 10, std::nullopt},
      {"another owner's", ":1.6", 8, 10, std::nullopt},
      {"never posted", ":1.5", 9, 10, std::nullopt},
      {"past the lifetime", ":1.5", 7, 100, std::nullopt},
  };
  // The last case must stay last: id 7, added at 0, has reached its lifetime at 100, and looking
  // it up then drops it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ids.find(c.sender, c.id, c.now), c.expected);
  }
  EXPECT_EQ(ids.size(), 0u) << "the expired id is dropped";

  ids.add(":1.5", 1, 200);
  ids.setToken(":1.5", 1, "token", 201);
  // One byte over the limit, then a byte that is not valid UTF-8: both are refused and the earlier
  // token stays.
  ids.setToken(":1.5", 1, std::string(kActivationTokenByteLimit + 1, 't'), 202);
  ids.setToken(":1.5", 1, "\xff", 202);
  EXPECT_EQ(ids.find(":1.5", 1, 203), Found{"token"});
  // With a limit of 3, only ids 8, 9 and 10 remain. Id 7, added at 207, is far from expired at
  // 211, so its absence comes from the limit.
  for (uint32_t id = 2; id <= 10; ++id) ids.add(":1.5", id, 200 + id);
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids.find(":1.5", 7, 211), std::nullopt) << "the oldest go first";
  EXPECT_EQ(ids.find(":1.5", 10, 211), untokened);
  ids.close(":1.5", 10);
  EXPECT_EQ(ids.find(":1.5", 10, 211), std::nullopt);

  // A change of owner empties the record, ids 8 and 9 included, though neither had expired.
  ids.setOwner(":1.9");
  EXPECT_EQ(ids.size(), 0u);
  EXPECT_EQ(ids.find(":1.5", 9, 211), std::nullopt);
  ids.add(":1.5", 11, 212);
  EXPECT_EQ(ids.size(), 0u) << "the former owner's";
  // With the owner cleared, the next add is accepted and its sender can find the id.
  ids.setOwner("");
  ids.add(":1.9", 12, 213);
  EXPECT_EQ(ids.find(":1.9", 12, 214), untokened);
}
