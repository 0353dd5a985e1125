// The extension as Finder uses it: the real Fernwatch in a temporary
// extension bundle, with a recorder registered through GIO as the handler of
// a test URL scheme in private XDG folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "tests/support/extension_world.h"

using namespace test_support;
using common::PlistDict;
using common::PlistValue;

namespace {

// The handler is registered for this same scheme, so an Info.plist that lists it leads to the
// recorder, and one that lists another scheme does not.
const std::string kScheme = "fwtest";
// The extension names this id in its "Successfully opened" line, which the open test expects word
// for word.
const std::string kHandler = "fwtest-handler";
// Holds the whole line with its line break, because it is compared as the very end of the error
// output.
const char kNoScheme[] =
    "FinderSyncExtension: ERROR - No URL scheme configured. URL scheme is required for Finder "
    "plugin to work.\n";

// Takes info by value, so the caller's dictionary stays as it was. The extra entries go behind the
// existing ones; a key that is already there is not replaced.
PlistDict withEntries(PlistDict info, const PlistDict& extra) {
  info.insert(info.end(), extra.begin(), extra.end());
  return info;
}

PlistValue text(const std::string& s) { return PlistValue{s}; }

// The size check has to come first: with a tail longer than the text, the unsigned subtraction
// would wrap to a huge position and compare would throw.
bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The "Watching directories: " line's entries.
std::vector<std::string> watchedEntries(const std::string& line) {
  const std::string prefix = "Watching directories: [";
  EXPECT_TRUE(line.starts_with(prefix) && line.ends_with("]")) << line;
  // The extra 1 takes off the closing bracket.
  std::string list = line.substr(prefix.size(), line.size() - prefix.size() - 1);
  std::vector<std::string> entries;
  // For "a, b" the first comma is at 1, which gives "a" and moves pos to 3; no further comma is
  // found, so the end, 4, closes "b" and pos becomes 6, past the size. An empty list gives one
  // empty entry, as pos 0 still passes the check. A path that itself holds ", " would come out as
  // two entries.
  for (size_t pos = 0; pos <= list.size();) {
    size_t comma = list.find(", ", pos);
    if (comma == std::string::npos) comma = list.size();
    entries.push_back(list.substr(pos, comma - pos));
    pos = comma + 2;
  }
  return entries;
}

}  // namespace

// Runs the extension without a request and checks its three start-up lines in order. A missing
// file, broken XML and a well-formed list in place of a dictionary all have to end in the same
// defaults, still with status 0. The "%s%n" in the display name shows that the name is printed as
// text and not taken as a format.
TEST(ExtensionStart, LogsConfigurationThenInitialisationThenWatchedDirectories) {
  enum class InfoPlist { configured, missing, replaced };
  struct Case {
    const char* name;
    InfoPlist info;
    std::string bytes;  // the replacement
  } cases[] = {
      {"configured", InfoPlist::configured, ""},
      {"no Info.plist", InfoPlist::missing, ""},
      {"malformed Info.plist", InfoPlist::replaced,
       "<?xml version=\"1.0\"?><plist><dict><key>AppDisplayName"},
      {"Info.plist holding a list", InfoPlist::replaced,
       "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The world starts with a complete Info.plist in every case. The file is replaced or removed
    // before the run, so the defaults seen below cannot come from a value that was simply never
    // configured.
    ExtensionWorld world(
        withEntries(extensionInfo("Zed %s%n", {kScheme}), {{"FinderSyncIcon", text("folder")}}));
    std::string plist = world.appex + "/Contents/Info.plist";
    if (c.info == InfoPlist::replaced) writeFile(plist, c.bytes);
    if (c.info == InfoPlist::missing) std::filesystem::remove(plist);
    auto result = world.run({});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "");
    auto lines = linesOf(result.err);
    // Must stop the test when it fails, since the lines are indexed below.
    ASSERT_EQ(lines.size(), 3u) << result.err;
    if (c.info == InfoPlist::configured) {
      EXPECT_EQ(lines[0],
                "FinderSyncExtension config loaded - App: Zed %s%n, Scheme: fwtest, BundleID: "
                "com.example.client, Icon: folder");
      EXPECT_EQ(lines[1], "FinderSyncExtension initialized for Zed %s%n");
    } else {
      EXPECT_EQ(lines[0],
                "FinderSyncExtension config loaded - App: Terminal, Scheme: none, BundleID: "
                "unknown, Icon: terminal");
      EXPECT_EQ(lines[1], "FinderSyncExtension initialized for Terminal");
    }
    EXPECT_TRUE(lines[2].starts_with("Watching directories: [")) << lines[2];
  }
}

// The home folder is watched even though it does not exist here, while a fixed directory is listed
// only when it exists. The space in the home path also shows that entries are written without
// percent-encoding.
TEST(ExtensionStart, WatchesHomeExistingFixedDirectoriesAndVolumesOnce) {
  ExtensionWorld world(extensionInfo("Zed", {kScheme}));
  auto env = world.environment();
  std::string home = world.root / "no such home";
  // Overwrites the first entry, so environment() has to put HOME there; otherwise another variable
  // would be lost. The program is then started through run() directly, to pass on this changed
  // environment.
  env[0] = "HOME=" + home;
  auto result = run(world.executable, {world.executable}, env);
  auto lines = linesOf(result.err);
  ASSERT_EQ(lines.size(), 3u) << result.err;
  auto entries = watchedEntries(lines[2]);
  std::set<std::string> unique(entries.begin(), entries.end());
  // The set drops duplicates, so equal sizes mean that no directory is listed twice.
  EXPECT_EQ(unique.size(), entries.size()) << lines[2];
  EXPECT_TRUE(unique.count("file://" + home)) << lines[2];
  EXPECT_TRUE(unique.count("file:///")) << lines[2];
  for (std::string fixed : {"/Users", "/Applications", "/opt", "/usr/local", "/tmp", "/var"}) {
    SCOPED_TRACE(fixed);
    // Checks both directions: a directory that exists must be listed and one that does not must be
    // absent, so the test fits machines with different folders.
    EXPECT_EQ(unique.count("file://" + fixed) == 1, std::filesystem::exists(fixed)) << lines[2];
  }
}

// The output is the name, the tooltip, then symbol, size and weight on one line. Weights are
// matched by exact case, so "Bold" counts as unknown and gives regular, as a missing weight does.
// An unknown symbol drops the configured weight as well: "no.such.symbol" with bold gives
// "terminal default default", not "terminal 16 bold".
TEST(ExtensionToolbar, NameTooltipAndImage) {
  struct Case {
    const char* name;
    PlistDict extra;
    std::string displayName;
    std::string out;
  } cases[] = {
      {"configured symbol and weight",
       {{"FinderSyncIcon", text("folder")}, {"FinderSyncIconWeight", text("semibold")}},
       "Zed",
       "Zed\nOpen in Zed\nfolder 16 semibold\n"},
      {"no symbol, weight in another case",
       {{"FinderSyncIconWeight", text("Bold")}},
       "Zed",
       "Zed\nOpen in Zed\nterminal 16 regular\n"},
      {"no symbol, heaviest weight",
       {{"FinderSyncIconWeight", text("black")}},
       "Zed",
       "Zed\nOpen in Zed\nterminal 16 black\n"},
      {"unknown symbol falls back without configuration",
       {{"FinderSyncIcon", text("no.such.symbol")}, {"FinderSyncIconWeight", text("bold")}},
       "Zed",
       "Zed\nOpen in Zed\nterminal default default\n"},
      {"empty display name", {}, "", "\nOpen in \nterminal 16 regular\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExtensionWorld world(withEntries(extensionInfo(c.displayName, {kScheme}), c.extra));
    auto result = world.run({"toolbar"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, c.out);
  }
}

// Only kind 1 has the folder title; other numbers get the plain one. Kinds are compared by value,
// so "0001" is 1. 18446744073709551616 is 2 to the power of 64, one more than 64 bits can hold,
// and must still be accepted and not refused as a bad request.
TEST(ExtensionMenu, OneItemTitledByKindWithTheTerminalFillSymbol) {
  struct Case {
    std::string kind;
    std::string out;
  } cases[] = {
      {"0", "Open in Zed\tterminal.fill\n"},
      {"1", "Open Folder in Zed\tterminal.fill\n"},
      {"2", "Open in Zed\tterminal.fill\n"},
      {"3", "Open in Zed\tterminal.fill\n"},
      {"18446744073709551615", "Open in Zed\tterminal.fill\n"},
      {"18446744073709551616", "Open in Zed\tterminal.fill\n"},  // any number is a kind
      {"0001", "Open Folder in Zed\tterminal.fill\n"},
  };
  ExtensionWorld world(extensionInfo("Zed", {kScheme}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    auto result = world.run({"menu", c.kind});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, c.out);
  }
}

// Status 2 marks a request that could not be understood, as opposed to status 1 for an open that
// failed. A kind must consist of digits, so "-1" and "1.5" are refused; a path for open needs an
// option before it, and --target may be given once.
TEST(ExtensionRequests, UnknownRequestsGetTheUsageLineAndStatusTwo) {
  std::vector<std::vector<std::string>> requests = {
      {"bogus"},
      {"toolbar", "extra"},
      {"menu"},
      {"menu", "one"},
      {"menu", "-1"},
      {"menu", "1.5"},
      {"open", "--target"},
      {"open", "--target", "/a", "--target", "/b"},
      {"open", "/a"},
      {"observe", "begin"},
      {"observe", "middle", "/x"},
  };
  ExtensionWorld world(extensionInfo("Zed", {kScheme}));
  for (const auto& request : requests) {
    SCOPED_TRACE(::testing::PrintToString(request));
    auto result = world.run(request);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.out, "");
    // The program's name, what was wrong (the wrong word's table is in
    // extension_request_test.cc), then the usage.
    EXPECT_TRUE(result.err.starts_with("Fernwatch: ")) << result.err;
    EXPECT_NE(result.err.find("; usage: Fernwatch ["), std::string::npos) << result.err;
    // A single line also means that the three start-up lines are absent: a wrong request is
    // refused before they are logged.
    EXPECT_EQ(linesOf(result.err).size(), 1u) << result.err;
  }
}

TEST(ExtensionObserve, LogsTheDirectoryPathUnchanged) {
  ExtensionWorld world(extensionInfo("Zed", {kScheme}));
  // The format directives and "%41" must come out as they went in, neither formatted nor decoded
  // to "A".
  const std::string path = "/Volumes/a%s%n b%41";
  for (std::string which : {"begin", "end"}) {
    SCOPED_TRACE(which);
    auto result = world.run({"observe", which, path});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // The leading bracket is the end of the watched directories line, so this pins the message
    // directly behind it.
    EXPECT_TRUE(endsWith(
        result.err, "]\nFinderSyncExtension: " + which + "ObservingDirectory at " + path + "\n"))
        << result.err;
    // Three start-up lines and the one for the observed directory.
    EXPECT_EQ(linesOf(result.err).size(), 4u) << result.err;
  }
}

// Follows an open from the request to the URL that the recorder receives. A target wins over a
// selection, and of several selected items the first is sent. The last case mixes a literal "%41",
// a line break and the byte FF, which is not valid UTF-8, to show that the path reaches the URL
// byte for byte.
TEST(ExtensionOpen, TheHandlerReceivesTheOpenURL) {
  struct Case {
    const char* name;
    std::vector<std::string> request;  // "@" stands for the world's root folder
    std::string opened;
  } cases[] = {
      {"target wins over selection",
       {"--target", "@/a b/R&D", "--selected", "@/other"},
       "@/a b/R&D"},
      {"first of three selected",
       {"--selected", "@/s1", "--selected", "@/s2", "--selected", "@/s3"},
       "@/s1"},
      {"a selected file is sent as itself", {"--selected", "@/dir/notes.txt"}, "@/dir/notes.txt"},
      {"root folder", {"--target", "/"}, "/"},
      {"an empty target is the current folder",
       {"--target", ""},
       std::filesystem::current_path().string()},
      {"special characters",
       {"--target", "@/%41 caf\xC3\xA9 #+=;?&!\nline\xFF"},
       "@/%41 caf\xC3\xA9 #+=;?&!\nline\xFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a world of its own, because the recorder's runs are compared as a whole
    // below and an earlier case's run would be counted too.
    ExtensionWorld world(extensionInfo("Zed", {kScheme}));
    world.registerHandler(kScheme, kHandler);
    // Replaces the "@" with the root folder, so "@/s1" becomes the root path followed by "/s1".
    // Other arguments, such as "/" and the empty target, pass unchanged.
    auto at = [&](std::string s) {
      return s.starts_with("@") ? world.root.path() + s.substr(1) : s;
    };
    std::vector<std::string> request{"open"};
    for (const auto& arg : c.request) request.push_back(at(arg));
    std::string path = at(c.opened);
    std::string url = expectedOpenURL(kScheme, path);

    auto result = world.run(request);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // A control character in the path is shown escaped: the message stays one line.
    std::string shown;
    for (char ch : path) shown += ch == '\n' ? std::string("\\n") : std::string(1, ch);
    EXPECT_TRUE(endsWith(result.err, "FinderSyncExtension: Opening path " + shown +
                                         "\nFinderSyncExtension: Opening via URL scheme: " + url +
                                         "\nFinderSyncExtension: Successfully opened " + kHandler +
                                         "\n"))
        << result.err;
    // The handler is a separate program that may still be writing its record when the extension
    // has ended, hence the wait.
    ASSERT_TRUE(eventually([&] { return !world.handlerRuns().empty(); }));
    // Exactly one run, with the URL as its only argument.
    EXPECT_EQ(world.handlerRuns(), (std::vector<std::vector<std::string>>{{url}}));
  }
}

// The open's job failed: status 1.
TEST(ExtensionOpen, FailuresAreLoggedAndNothingIsOpened) {
  struct Case {
    const char* name;
    PlistDict info;
    std::vector<std::string> request;
    // Starts with the bracket that ends the start-up lines wherever it can, so the messages of the
    // open are compared completely and an additional one would fail the case.
    std::string tail;
  } cases[] = {
      {"no target and no selection",
       extensionInfo("Zed", {kScheme}),
       {},
       "]\nFinderSyncExtension: No URL available to open\n"},
      {"no scheme",
       extensionInfo("Zed", {}),
       {"--target", "/x"},
       "]\nFinderSyncExtension: Opening path /x\n" + std::string(kNoScheme)},
      {"empty scheme",
       extensionInfo("Zed", {"", kScheme}),
       {"--selected", "/x"},
       "]\nFinderSyncExtension: Opening path /x\n" + std::string(kNoScheme)},
      {"scheme that makes no URL",
       extensionInfo("Zed", {"bad scheme"}),
       {"--target", "/x"},
       "]\nFinderSyncExtension: Opening path /x\n"
       "FinderSyncExtension: ERROR - Could not construct URL scheme URL\n"},
      {"scheme that would make a file URL",
       extensionInfo("Zed", {"file:///etc/passwd#"}),
       {"--target", "/x"},
       "]\nFinderSyncExtension: Opening path /x\n"
       "FinderSyncExtension: ERROR - Could not construct URL scheme URL\n"},
      {"scheme that would make a web URL",
       extensionInfo("Zed", {"https://host/?"}),
       {"--target", "/x"},
       "]\nFinderSyncExtension: Opening path /x\n"
       "FinderSyncExtension: ERROR - Could not construct URL scheme URL\n"},
      {"scheme that would make a mail URL",
       extensionInfo("Zed", {"mailto:x?body="}),
       {"--target", "/x"},
       "]\nFinderSyncExtension: Opening path /x\n"
       "FinderSyncExtension: ERROR - Could not construct URL scheme URL\n"},
      {"a folder name that would forge a line",
       extensionInfo("Zed", {"fwnone"}),
       {"--target", "/x\nFinderSyncExtension: Successfully opened com.forged.app"},
       "]\nFinderSyncExtension: Opening path /x\\nFinderSyncExtension: Successfully opened "
       "com.forged.app\n"
       "FinderSyncExtension: Opening via URL scheme: "
       "fwnone://open?arg=/x%0AFinderSyncExtension:%20Successfully%20opened%20com.forged.app\n"
       "FinderSyncExtension: ERROR - Failed to open URL: Operation not supported\n"},
      {"scheme without a handler",
       extensionInfo("Zed", {"fwnone"}),
       {"--target", "/x y"},
       "]\nFinderSyncExtension: Opening path /x y\n"
       "FinderSyncExtension: Opening via URL scheme: fwnone://open?arg=/x%20y\n"
       "FinderSyncExtension: ERROR - Failed to open URL: Operation not supported\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExtensionWorld world(c.info);
    // The recorder is registered even for cases that use other schemes. Without it, an empty
    // record would prove nothing, above all where kScheme stands second in the list.
    world.registerHandler(kScheme, kHandler);
    std::vector<std::string> request{"open"};
    request.insert(request.end(), c.request.begin(), c.request.end());
    auto result = world.run(request);
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_TRUE(endsWith(result.err, c.tail)) << result.err;
    EXPECT_TRUE(world.handlerRuns().empty());
  }
}
