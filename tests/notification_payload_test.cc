// The relay's one piece of logic: what a posted notification's object must
// be to be shown.
#include "launcher/notify/notification_payload.h"

#include <gtest/gtest.h>

using namespace launcher::notify;

namespace launcher::notify {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// NotificationPayload. PrintToString quotes and escapes the texts, which keeps empty strings and
// control characters visible in a failure message.
void PrintTo(const NotificationPayload& p, std::ostream* os) {
  *os << "{title: " << testing::PrintToString(p.title)
      << ", body: " << testing::PrintToString(p.body) << "}";
}
}  // namespace launcher::notify

namespace {

// Makes an optional that holds a value, even for "". std::nullopt is left to mean that the posted
// object was no string at all.
std::optional<std::string> text(const std::string& s) { return s; }

/// A payload of exactly `bytes` bytes: its title is filled with 'x'.
std::optional<std::string> sized(size_t bytes) {
  // `bytes` must be at least 23, since the subtraction below is unsigned and would wrap. For 24
  // the title is a single 'x'. The limit thus applies to the whole JSON text, and a payload just
  // at it has a title of kPayloadByteLimit - 23 characters.
  const std::string frame = R"({"title":"","body":"B"})";  // 23 bytes around the title
  return R"({"title":")" + std::string(bytes - frame.size(), 'x') + R"(","body":"B"})";
}

}  // namespace

TEST(DecodeNotificationPayload, AcceptsOnlyFlatStringObjectsWithTitleAndBody) {
  using P = NotificationPayload;
  struct Case {
    const char* name;
    std::optional<std::string> object;
    // std::nullopt means that the payload is refused.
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
      {"object not a string", std::nullopt, std::nullopt},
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
      {"at the byte limit", sized(kPayloadByteLimit),
       P{std::string(kPayloadByteLimit - 23, 'x'), "B"}},
      {"one byte over the limit", sized(kPayloadByteLimit + 1), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The optionals are compared whole, so a payload of two empty strings, which is accepted,
    // can't be confused with a refusal.
    EXPECT_EQ(decodeNotificationPayload(c.object), c.expected);
  }
}
