// The relay's logic: payload decoding, the authorization decision, and the
// settings, authorization and add chain against a center whose answers the
// test gives (the Linux service only ever reports "authorized").
#include "launcher/notify/notification_relay.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <regex>

#include "launcher/brackwell.h"

using namespace brackwell;
using platform::NonStringObject;
using platform::NotificationError;
using platform::NotificationObject;
using platform::NotificationRequest;
using platform::NotificationSettings;

namespace brackwell {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the namespace
// of the payload type. PrintToString quotes and escapes the texts, which keeps invalid or
// invisible bytes readable in a failure message.
void PrintTo(const NotificationPayload& p, std::ostream* os) {
  *os << "{title: " << testing::PrintToString(p.title)
      << ", body: " << testing::PrintToString(p.body) << "}";
}
}  // namespace brackwell

namespace {

/// Sends standard error to a temporary file until text() is called.
class StandardErrorCapture {
 public:
  // The members are set in the order they are declared. The dup has to come before the dup2 below,
  // since it keeps the only way back to the original standard error.
  StandardErrorCapture() : file_(std::tmpfile()), saved_(dup(STDERR_FILENO)) {
    // The redirection works on the descriptor and not on a stream, so output counts whether it is
    // written through stdio, iostreams or plain write calls.
    dup2(fileno(file_), STDERR_FILENO);
  }
  // Covers a test that leaves early through a failed ASSERT and so never reaches text().
  ~StandardErrorCapture() { restore(); }
  // Ends the capture and returns what was written so far. The rewind is needed because duplicated
  // descriptors share one file offset, which stands after the last byte written.
  std::string text() {
    restore();
    std::string out;
    std::rewind(file_);
    // The character is held as an int so that a byte 0xff is not mistaken for EOF.
    for (int c; (c = std::fgetc(file_)) != EOF;) out.push_back(static_cast<char>(c));
    return out;
  }

 private:
  // A negative saved_ means the descriptor was already put back. This lets both text() and the
  // destructor call it; a second dup2 would otherwise work on a closed number that may since
  // belong to another file.
  void restore() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }
  std::FILE* file_;
  int saved_;
};

/// A center that keeps every completion handler until the test answers it.
class FakeCenter : public platform::UserNotificationCenter {
 public:
  // Keeps the options beside the handler, so that a test can check what was asked for before it
  // answers.
  struct AuthorizationRequest {
    platform::AuthorizationOptions options;
    AuthorizationHandler handler;
  };
  struct Added {
    NotificationRequest request;
    AddCompletion completion;
  };

  // The delegate is tested on its own below, so nothing is kept here.
  void setDelegate(std::weak_ptr<platform::UserNotificationCenterDelegate>) override {}
  // Storing the handler without calling it leaves a gap between question and answer, in which a
  // test can check that nothing was posted too early.
  void getNotificationSettings(SettingsHandler handler) override {
    settingsRequests.push_back(std::move(handler));
  }
  void requestAuthorization(platform::AuthorizationOptions options,
                            AuthorizationHandler handler) override {
    authorizationRequests.push_back({options, std::move(handler)});
  }
  void addNotificationRequest(NotificationRequest request, AddCompletion completion) override {
    added.push_back({std::move(request), std::move(completion)});
  }

  // Each list is in order of arrival, so index 0 is the earliest call.
  std::vector<SettingsHandler> settingsRequests;
  std::vector<AuthorizationRequest> authorizationRequests;
  std::vector<Added> added;
};

/// A fake center for one test. The handlers it keeps hold references to it,
/// so they are dropped when the test ends.
struct FakeCenterForTest {
  std::shared_ptr<FakeCenter> center = std::make_shared<FakeCenter>();
  // As a destructor it also runs when a failed ASSERT returns from the test, where a clearing step
  // at the end of the test body would be skipped.
  ~FakeCenterForTest() {
    center->settingsRequests.clear();
    center->authorizationRequests.clear();
    center->added.clear();
  }
};

NotificationObject text(const std::string& s) { return s; }

// Accepts lower-case hexadecimal digits only, in groups of 8-4-4-4-12. regex_match has to cover
// the whole string, so leading or trailing text fails; the version and variant digits are not
// looked at.
bool isUUID(const std::string& s) {
  static const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  return std::regex_match(s, form);
}

}  // namespace

TEST(DecodeNotificationPayload, AcceptsOnlyFlatStringObjectsWithTitleAndBody) {
  using P = NotificationPayload;
  struct Case {
    const char* name;
    NotificationObject object;
    std::optional<P> expected;
  } cases[] = {
      {"title and body", text(R"({"title":"T","body":"B"})"), P{"T", "B"}},
      {"order irrelevant", text(R"({"body":"B","title":"T"})"), P{"T", "B"}},
      {"further string member ignored", text(R"({"title":"T","body":"B","x":"y"})"), P{"T", "B"}},
      {"empty strings", text(R"({"title":"","body":""})"), P{"", ""}},
      {"texts as they stand", text(R"({"title":" <b>T</b> ","body":"&amp;\n"})"),
       P{" <b>T</b> ", "&amp;\n"}},
      {"escapes decoded", text(R"({"title":"\u00e9\ud83d\ude00","body":"\"\\"})"),
       P{"\xc3\xa9\xf0\x9f\x98\x80", "\"\\"}},
      {"repeated member: the parser keeps the last",
       text(R"({"title":1,"title":"second","body":"B"})"), P{"second", "B"}},
      {"no object", std::monostate{}, std::nullopt},
      {"object not a string", NonStringObject{}, std::nullopt},
      {"invalid UTF-8", text("{\"title\":\"\xff\",\"body\":\"B\"}"), std::nullopt},
      {"UTF-8 of a surrogate", text("{\"title\":\"\xed\xa0\x80\",\"body\":\"B\"}"), std::nullopt},
      {"escaped lone surrogate", text(R"({"title":"\ud800","body":"B"})"), std::nullopt},
      {"further number", text(R"({"title":"T","body":"B","x":1})"), std::nullopt},
      {"further true", text(R"({"title":"T","body":"B","x":true})"), std::nullopt},
      {"further false", text(R"({"title":"T","body":"B","x":false})"), std::nullopt},
      {"further null", text(R"({"title":"T","body":"B","x":null})"), std::nullopt},
      {"further array", text(R"({"title":"T","body":"B","x":["y"]})"), std::nullopt},
      {"further object", text(R"({"title":"T","body":"B","x":{"y":"z"}})"), std::nullopt},
      {"title not a string", text(R"({"title":7,"body":"B"})"), std::nullopt},
      {"body not a string", text(R"({"title":"T","body":null})"), std::nullopt},
      {"top-level array", text(R"([{"title":"T","body":"B"}])"), std::nullopt},
      {"top-level string", text(R"("T")"), std::nullopt},
      {"top-level number", text("1"), std::nullopt},
      {"empty object", text("{}"), std::nullopt},
      {"not JSON", text("title: T, body: B"), std::nullopt},
      {"empty text", text(""), std::nullopt},
      {"trailing text", text(R"({"title":"T","body":"B"} x)"), std::nullopt},
      {"body missing", text(R"({"title":"T"})"), std::nullopt},
      {"title missing", text(R"({"body":"B"})"), std::nullopt},
      {"names differ in case", text(R"({"Title":"T","body":"B"})"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The optionals are compared as a whole, so a payload of two empty texts is not equal to a
    // refusal.
    EXPECT_EQ(decodeNotificationPayload(c.object), c.expected);
  }
}

// Status 0 asks, 2 to 4 post, and the other values tried, below and above that range, drop. The
// row 1L << 40 guards the width of the status: its low 32 bits are all zero, so narrowing it to an
// int on the way would turn it into 0 and ask for authorization.
TEST(AuthorizationDecision, PostsRequestsOrDropsByStatus) {
  struct Case {
    long status;
    AuthorizationDecision expected;
  } cases[] = {
      {0, AuthorizationDecision::requestAuthorization},
      {1, AuthorizationDecision::drop},
      {2, AuthorizationDecision::post},
      {3, AuthorizationDecision::post},
      {4, AuthorizationDecision::post},
      {5, AuthorizationDecision::drop},
      {-1, AuthorizationDecision::drop},
      {1L << 40, AuthorizationDecision::drop},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(authorizationDecision(c.status), c.expected);
  }
}

// Each row walks one notification through the chain, and the test plays the center at each stop:
// the settings answer, the authorization answer if one was asked for, then the completion of the
// add. A denied or unknown status ends the chain silently. An authorization error is logged but
// does not decide: with granted true and the error "odd", the line is written and the notification
// is still posted.
TEST(NotificationChain, SettingsAuthorizationAndAddFollowTheStatusAndAnswers) {
  struct Answer {
    bool granted;
    std::optional<NotificationError> error;
  };
  struct Case {
    const char* name;
    long status;
    std::optional<Answer> authorization;  // given when a request is expected
    // Handed to the add completion, so it has an effect only in rows where posted is true.
    std::optional<NotificationError> addError;
    bool posted;
    // The entire expected output on standard error, line end included. Empty means that not a byte
    // may be written.
    std::string err;
  } cases[] = {
      {"authorized", 2, {}, {}, true, ""},
      {"provisional", 3, {}, {}, true, ""},
      {"ephemeral", 4, {}, {}, true, ""},
      {"authorized, center refuses",
       2,
       {},
       NotificationError{"refused (code 3)"},
       true,
       "Notification error: refused (code 3)\n"},
      {"denied", 1, {}, {}, false, ""},
      {"unknown status", 7, {}, {}, false, ""},
      {"negative status", -2, {}, {}, false, ""},
      {"asked, granted", 0, Answer{true, {}}, {}, true, ""},
      {"asked, granted with error",
       0,
       Answer{true, NotificationError{"odd"}},
       {},
       true,
       "Notification authorization error: odd\n"},
      {"asked, refused with error",
       0,
       Answer{false, NotificationError{"no"}},
       {},
       false,
       "Notification authorization error: no\n"},
      {"asked, refused", 0, Answer{false, {}}, {}, false, ""},
      {"asked, granted, center refuses", 0, Answer{true, {}}, NotificationError{"full"}, true,
       "Notification error: full\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each row, so the exact counts below start from zero.
    FakeCenterForTest fake;
    auto& center = fake.center;
    // Has to start before the handler runs, so that output from any step of the chain is caught.
    StandardErrorCapture err;
    // The returned handler is a temporary and is gone after this statement. The later steps
    // therefore have to run from what the kept completion handlers hold.
    payloadHandler(center)({"com.zephrane.postNotification", text(R"({"title":"T","body":"B"})")});
    // An ASSERT, because the index below would be out of range if no request had come.
    ASSERT_EQ(center->settingsRequests.size(), 1u);
    EXPECT_TRUE(center->added.empty()) << "posted before the settings arrived";
    // The checks that follow expect the next step to have been taken by the time this call
    // returns.
    center->settingsRequests[0](NotificationSettings{c.status});

    // Checks both directions: a row without an answer, such as status 2, must not ask at all.
    ASSERT_EQ(center->authorizationRequests.size(), c.authorization ? 1u : 0u);
    if (c.authorization) {
      EXPECT_EQ(center->authorizationRequests[0].options, 7u);
      EXPECT_TRUE(center->added.empty()) << "posted before authorization was answered";
      center->authorizationRequests[0].handler(c.authorization->granted, c.authorization->error);
    }
    ASSERT_EQ(center->added.size(), c.posted ? 1u : 0u);
    if (c.posted) {
      const NotificationRequest& request = center->added[0].request;
      EXPECT_EQ(request.content, (platform::NotificationContent{
                                     "T", "B", platform::NotificationSound::defaultSound}));
      // Only the form can be checked, since the identifier differs from one request to the next.
      EXPECT_TRUE(isUUID(request.identifier)) << request.identifier;
      // An empty error has to stay silent; the error "full" has to give the line "Notification
      // error: full".
      center->added[0].completion(c.addError);
    }
    // text() also puts standard error back, so it comes after the last step that may write.
    EXPECT_EQ(err.text(), c.err);
  }
}

// Both notifications are handed over before any answer is given, so the two chains are open at
// once. A payload kept in one shared place would be overwritten by the second.
TEST(NotificationChain, EachNotificationWhileUndeterminedAsksAndPostsItsOwnCopy) {
  FakeCenterForTest fake;
  auto& center = fake.center;
  auto handler = payloadHandler(center);
  handler({"com.zephrane.postNotification", text(R"({"title":"first","body":"1"})")});
  handler({"com.zephrane.postNotification", text(R"({"title":"second","body":"2"})")});
  ASSERT_EQ(center->settingsRequests.size(), 2u);
  // The loop relies on an answer asking for no further settings: a push_back while it runs could
  // invalidate its iterators.
  for (auto& settings : center->settingsRequests) settings(NotificationSettings{0});
  ASSERT_EQ(center->authorizationRequests.size(), 2u);

  // Answered in the other order: each answer posts the copy it was asked for.
  center->authorizationRequests[1].handler(true, std::nullopt);
  // This answers the earlier notification last, so "first" ends up at index 1 of the added
  // requests.
  center->authorizationRequests[0].handler(true, std::nullopt);
  ASSERT_EQ(center->added.size(), 2u);
  EXPECT_EQ(center->added[0].request.content.title, "second");
  EXPECT_EQ(center->added[0].request.content.body, "2");
  EXPECT_EQ(center->added[1].request.content.title, "first");
  EXPECT_EQ(center->added[1].request.content.body, "1");
}

// Equal texts must neither be merged nor share an identifier, because a notification center treats
// a request with a known identifier as a replacement.
TEST(NotificationChain, EqualNotificationsGetRequestsWithTheirOwnIdentifiers) {
  FakeCenterForTest fake;
  auto& center = fake.center;
  auto handler = payloadHandler(center);
  for (int i = 0; i < 2; ++i) {
    handler({"com.zephrane.postNotification", text(R"({"title":"T","body":"B"})")});
  }
  // Status 2 leads straight to the add, so no authorization has to be answered here.
  for (auto& settings : center->settingsRequests) settings(NotificationSettings{2});
  ASSERT_EQ(center->added.size(), 2u);
  EXPECT_EQ(center->added[0].request.content, center->added[1].request.content);
  EXPECT_NE(center->added[0].request.identifier, center->added[1].request.identifier);
}

TEST(ShimNotificationDelegate, AnswersBannerAndSoundOnceBeforeReturning) {
  auto center = std::make_shared<FakeCenter>();
  ShimNotificationDelegate delegate;
  // Collecting the answers in a list checks value and count together: a missing answer leaves it
  // empty and a second one makes it longer. The list is read right after the call, so a later
  // answer would be missed and fail the test.
  std::vector<platform::PresentationOptions> answers;
  delegate.userNotificationCenterWillPresentNotification(
      *center, platform::Notification{},
      [&](platform::PresentationOptions o) { answers.push_back(o); });
  EXPECT_EQ(answers, std::vector<platform::PresentationOptions>{18});
}
