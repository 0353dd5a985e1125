// How the launcher names itself and its notifications on the session bus.
#include "launcher/notify/notification_service.h"

#include <gtest/gtest.h>

#include "launcher/notify/posted_notifications.h"

using namespace common;
using namespace launcher::notify;

namespace {

PlistValue text(const char* s) { return PlistValue{std::string(s)}; }

}  // namespace

// The name is taken from the first usable source: CFBundleDisplayName, CFBundleName, then the file
// name less ".app". An empty text or a value of another type counts as absent, so "" and true lead
// to "Sample" from /A/Sample.app. The lone byte e9 becomes U+FFFD, since D-Bus strings have to be
// valid UTF-8.
TEST(ApplicationIdentity, NameAndDesktopEntryFromTheBundle) {
  struct Case {
    const char* name;
    std::string path;
    std::optional<PlistDict> info;  // none: no bundle at that path
    ApplicationIdentity expected;
  } cases[] = {
      {"display name first",
       "/A/Sample.app",
       PlistDict{{"CFBundleName", text("Sample")},
                 {"CFBundleDisplayName", text("Sample Client")},
                 {"CFBundleIdentifier", text("com.example.sample")}},
       {"Sample Client", "com.example.sample"}},
      {"then the bundle name",
       "/A/Sample.app",
       PlistDict{{"CFBundleName", text("Sample")}, {"CFBundleIdentifier", text("com.x")}},
       {"Sample", "com.x"}},
      {"empty or non-text names are passed over",
       "/A/Sample.app",
       PlistDict{{"CFBundleDisplayName", text("")}, {"CFBundleName", PlistValue{true}}},
       {"Sample", "com.zephrane.app"}},
      {"then the file name less .app",
       "/A/My Client.app",
       PlistDict{},
       {"My Client", "com.zephrane.app"}},
      {"no bundle there", "/A/Gone.app", std::nullopt, {"Gone", "com.zephrane.app"}},
      {"a file name without .app stays",
       "/A/tool.apps",
       PlistDict{},
       {"tool.apps", "com.zephrane.app"}},
      {"invalid UTF-8 is replaced",
       "/A/Caf\xe9.app",
       PlistDict{},
       {"Caf\xef\xbf\xbd", "com.zephrane.app"}},
      {"a folder named only .app keeps its name",
       "/A/.app",
       PlistDict{},
       {".app", "com.zephrane.app"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AbsolutePath url = AbsolutePath::fromPath(c.path);
    std::optional<Bundle> bundle;
    // A row with an empty dictionary still has a bundle, while a row without one leaves the
    // optional empty. Both have to fall back to the file name.
    if (c.info) bundle.emplace(url, *c.info);
    // The last argument is the desktop entry used when the bundle gives no CFBundleIdentifier.
    EXPECT_EQ(applicationIdentity(url, bundle, "com.zephrane.app"), c.expected);
  }
}

TEST(NotifyArguments, ABannerWithSoundUnderTheClientsName) {
  const ApplicationIdentity identity{"Sample Client", "com.example.sample"};
  // Holds angle brackets, an ampersand and double quotes, so a single text shows the escaping of
  // each.
  const std::string markup = "<b>bold</b> & <a href=\"x\">link</a>";
  const std::string escaped =
      "&lt;b&gt;bold&lt;/b&gt; &amp; &lt;a href=&quot;x&quot;&gt;link&lt;/a&gt;";
  // Builds the full expected call; between the rows only the summary and body differ.
  auto arguments = [&](std::string summary, std::string body) {
    NotifyArguments a;
    a.appName = "Sample Client";
    a.appIcon = "com.example.sample";
    a.summary = std::move(summary);
    a.body = std::move(body);
    // The hints are typed values. Urgency is a byte in the desktop notification specification,
    // hence the explicit uint8_t in place of a plain 1.
    a.hints = {{"desktop-entry", std::string("com.example.sample")},
               {"urgency", uint8_t{1}},
               {"sound-name", std::string("message-new-instant")}};
    return a;
  };
  struct Case {
    const char* name;
    launcher::notify::NotificationPayload payload;
    // Tells whether the service interprets markup in the body. Escaping for a service that does
    // not would show the entities to the user.
    bool bodyMarkup;
    NotifyArguments expected;
  } cases[] = {
      {"plain body", {markup, markup}, false, arguments(markup, markup)},
      {"service reads markup: body escaped, summary never",
       {markup, markup},
       true,
       arguments(markup, escaped)},
      {"invalid UTF-8 replaced",
       {"T\xff", "B\xff"},
       false,
       arguments("T\xef\xbf\xbd", "B\xef\xbf\xbd")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(notifyArguments(identity, "com.example.sample", c.payload, c.bodyMarkup), c.expected);
  }
}

// The part before the last dot becomes the interface and the rest the member, so "a.b.c" gives
// "a.b" and "c". The refused rows follow the D-Bus naming rules: an interface needs at least two
// elements, and a member may be neither empty nor contain a hyphen.
TEST(SignalForNotificationName, SplitsAtTheLastDot) {
  using Signal = std::optional<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    // Empty when the name cannot be expressed as a signal.
    Signal expected;
  } cases[] = {
      {"com.zephrane.postNotification", Signal{{"com.zephrane", "postNotification"}}},
      {"a.b.c", Signal{{"a.b", "c"}}},
      {"postNotification", std::nullopt},
      {"com.zephrane.post-Notification", std::nullopt},
      {"zephrane.postNotification", std::nullopt},
      {"com.zephrane.", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(signalForNotificationName(c.name), c.expected);
  }
}
