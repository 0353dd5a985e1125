/*
 * Pins down how a failed open is turned into a notification: the words for the item and the
 * reason, the name and icon of the client, and the escaping that a service's capabilities call
 * for. The functions under test get all they need as arguments, down to the desktop entry's text
 * and the check for a file, so no bus, registration or installed icon is involved.
 */
#include "common/open_failure.h"

#include <gtest/gtest.h>

#include <set>

using namespace common::open_failure;

// The item is named by its last path component: "/home/u/Work/" gives "Work" despite the slash,
// and "/" stays "/". Each byte that is not UTF-8 becomes U+FFFD, in the client's name as well.
TEST(OpenFailure, MessageNamesTheItemWhatHappenedAndWhatToDo) {
  // In the last case the summary shows each control or text-direction character as a space, so the
  // two at the end leave two spaces after "k". The body keeps them all as they are.
  struct Case {
    std::string client, item;
    Reason reason;
    Message expected;
  } cases[] = {
      {"Sample Client",
       "/home/u/Work",
       Reason::noHandler,
       {"Could not open \u201cWork\u201d",
        "Sample Client could not open \u201cWork\u201d: no application handles sampleclient: "
        "links. Run bundle-register again."}},
      {"Sample Client",
       "/home/u/Work/",
       Reason::handlerFailed,
       {"Could not open \u201cWork\u201d",
        "Sample Client could not open \u201cWork\u201d: the application for sampleclient: links "
        "could not be started. Run bundle-register again."}},
      {"S",
       "/",
       Reason::extensionUnreachable,
       {"Could not open \u201c/\u201d",
        "S could not open \u201c/\u201d: its Finder extension could not be reached. Run "
        "bundle-register again."}},
      {"S",
       "/w/Work",
       Reason::extensionBusy,
       {"Could not open \u201cWork\u201d",
        "S could not open \u201cWork\u201d: its Finder extension is busy with other opens. Try "
        "again in a moment."}},
      {"S\xff",
       "/a/b\xfe",
       Reason::noHandler,
       {"Could not open \u201cb\uFFFD\u201d",
        "S\uFFFD could not open \u201cb\uFFFD\u201d: no application handles sampleclient: links. "
        "Run bundle-register again."}},
      {"S",
       "/a/W\no\x1br\x07k\u202e\u2066",
       Reason::noHandler,
       {"Could not open \u201cW o r k  \u201d",
        "S could not open \u201cW\no\x1br\x07k\u202e\u2066\u201d: no application handles "
        "sampleclient: links. Run bundle-register again."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    EXPECT_EQ(message(c.client, c.item, c.reason, "sampleclient"), c.expected);
  }
}

TEST(OpenFailure, ClientFaceFromTheRegisteredDesktopEntry) {
  const std::string theme = "/d/icons/hicolor";
  // Lists the places to look in order of preference, as the caller would; nothing here touches the
  // disk.
  auto candidates = [&](const std::string& name) {
    return std::vector<std::string>{theme + "/16x16/apps/" + name + ".png",
                                    theme + "/scalable/apps/" + name + ".svg"};
  };
  // The fallback name serves both an entry without a Name and a client without an entry. An Icon
  // that is a path is not used, even though `files` says that it exists.
  struct Case {
    const char* name;
    std::optional<std::string> entry;
    std::set<std::string> files;
    ClientFace expected;
  } cases[] = {
      {"registered, icon installed",
       "[Desktop Entry]\nName=Sample Client\nIcon=com.example.sample\n",
       {theme + "/scalable/apps/com.example.sample.svg"},
       {"Sample Client", theme + "/scalable/apps/com.example.sample.svg", "com.example.sample"}},
      {"registered, the icon file gone",
       "[Desktop Entry]\nName=Sample Client\nIcon=com.example.sample\n",
       {},
       {"Sample Client", "", "com.example.sample"}},
      {"an icon that is a path is not looked up",
       "[Desktop Entry]\nName=Sample Client\nIcon=/etc/passwd\n",
       {"/etc/passwd"},
       {"Sample Client", "", "com.example.sample"}},
      {"no Name", "[Desktop Entry]\nIcon=x\n", {}, {"Fallback", "", "com.example.sample"}},
      {"not registered", std::nullopt, {theme + "/16x16/apps/x.png"}, {"Fallback", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Answers from the case's own set, which makes "installed" and "gone" a matter of the table.
    auto isFile = [&](const std::string& path) { return c.files.count(path) > 0; };
    EXPECT_EQ(clientFace("com.example.sample", c.entry, "Fallback", candidates, isFile),
              c.expected);
  }
}

// The identifier is what precedes ".FinderSync". Without that suffix, or with nothing before it,
// there is no client to name.
TEST(OpenFailure, ClientIdentifierOfAnExtension) {
  EXPECT_EQ(clientIdentifier("com.example.sample.FinderSync"), "com.example.sample");
  EXPECT_EQ(clientIdentifier("com.example.sample"), std::nullopt);
  EXPECT_EQ(clientIdentifier(".FinderSync"), std::nullopt);
}

// Only "body-markup" in the list switches escaping on; the other capabilities leave the message as
// it is. Quotes are escaped along with the angle brackets and ampersands, so "it's" becomes
// "it&apos;s".
TEST(OpenFailure, AServiceThatReadsMarkupGetsTheBodyEscaped) {
  const Message message{"Could not open \u201c<b>Work & Play</b>\u201d",
                        "Sample could not open \u201c<b>Work & Play</b>\u201d: it's \"odd\"."};
  EXPECT_EQ(forService(message, {"actions", "body", "persistence"}), message);
  EXPECT_EQ(forService(message, {}), message);
  Message escaped = forService(message, {"body", "body-markup", "icon-static"});
  EXPECT_EQ(escaped.summary, message.summary) << "the summary is plain text";
  EXPECT_EQ(escaped.body,
            "Sample could not open \u201c&lt;b&gt;Work &amp; Play&lt;/b&gt;\u201d: it&apos;s "
            "&quot;odd&quot;.");
}
