/*
 * Feeds hand-built property lists to configurationFromInfo and ready-made Configuration values to
 * configurationLogLine, and compares what comes back with literal expectations. Both tests are
 * tables, and the loop puts the case's name into the trace of a failure. The helpers build nested
 * PlistValue trees and start from a default Configuration, so a row spells out just what differs
 * from the defaults. In these rows a value of the wrong kind leaves its field at the default,
 * while an empty text counts as a value for the name and the scheme but not for the icon or the
 * weight.
 */
#include <gtest/gtest.h>

#include "fernwatch/configuration.h"

using common::PlistArray;
using common::PlistData;
using common::PlistDate;
using common::PlistDict;
using common::PlistNumber;
using common::PlistValue;
using fernwatch::Configuration;
using fernwatch::configurationFromInfo;
using fernwatch::configurationLogLine;

namespace {

PlistValue text(const char* s) { return PlistValue{std::string(s)}; }
PlistValue list(PlistArray items) { return PlistValue{std::move(items)}; }
PlistValue dict(PlistDict entries) { return PlistValue{std::move(entries)}; }
// Wraps the schemes the way the property list nests them: a list of types holding one dictionary,
// whose CFBundleURLSchemes is the list given. Cases with malformed nesting build their trees by
// hand instead.
PlistValue urlTypes(PlistArray schemes) {
  return list({dict({{"CFBundleURLSchemes", list(std::move(schemes))}})});
}

Configuration with(std::function<void(Configuration&)> change) {
  Configuration c;
  change(c);
  return c;
}

}  // namespace

// An expected `{}` is a default Configuration, so such a row says that the input is ignored. One
// stray element spoils a whole list: a number beside "abc" discards "abc" too. The first type
// alone decides, so the scheme "later" in a second type is not picked up.
TEST(ExtensionConfiguration, ReadsOnlyUsableValuesOfTheRightKind) {
  struct Case {
    const char* name;
    PlistDict info;
    std::optional<std::string> identifier;
    Configuration expected;
  } cases[] = {
      {"nothing configured", {}, "a.b.c", Configuration{}},
      {"everything configured",
       {{"AppDisplayName", text("Zed")},
        {"FinderSyncIcon", text("folder")},
        {"FinderSyncIconWeight", text("Bold")},
        {"CFBundleURLTypes", urlTypes({text("zed"), text("other")})}},
       "com.zed.FinderSync",
       {"Zed", "zed", "com.zed", "folder", "Bold"}},
      {"display name a number", {{"AppDisplayName", PlistValue{PlistNumber{7}}}}, {}, {}},
      {"display name a Boolean", {{"AppDisplayName", PlistValue{true}}}, {}, {}},
      {"display name a date", {{"AppDisplayName", PlistValue{PlistDate{1}}}}, {}, {}},
      {"display name data", {{"AppDisplayName", PlistValue{PlistData{'Z'}}}}, {}, {}},
      {"display name empty", {{"AppDisplayName", text("")}}, {}, with([](auto& c) {
         c.appDisplayName = "";
       })},
      {"icon empty", {{"FinderSyncIcon", text("")}}, {}, {}},
      {"icon a list", {{"FinderSyncIcon", list({text("folder")})}}, {}, {}},
      {"weight empty", {{"FinderSyncIconWeight", text("")}}, {}, {}},
      {"weight a number", {{"FinderSyncIconWeight", PlistValue{PlistNumber{900}}}}, {}, {}},
      {"first scheme empty",
       {{"CFBundleURLTypes", urlTypes({text(""), text("b")})}},
       {},
       with([](auto& c) { c.urlScheme = ""; })},
      {"first type without schemes, second with",
       {{"CFBundleURLTypes", list({dict({{"CFBundleURLName", text("x")}}),
                                   dict({{"CFBundleURLSchemes", list({text("later")})}})})}},
       {},
       {}},
      {"types mixing a dictionary and a text",
       {{"CFBundleURLTypes",
         list({dict({{"CFBundleURLSchemes", list({text("abc")})}}), text("stray")})}},
       {},
       {}},
      {"schemes mixing texts and numbers",
       {{"CFBundleURLTypes", urlTypes({text("abc"), PlistValue{PlistNumber{1}}})}},
       {},
       {}},
      {"types a single dictionary",
       {{"CFBundleURLTypes", dict({{"CFBundleURLSchemes", list({text("abc")})}})}},
       {},
       {}},
      {"types empty", {{"CFBundleURLTypes", list({})}}, {}, {}},
      {"schemes empty", {{"CFBundleURLTypes", urlTypes({})}}, {}, {}},
      {"schemes a text",
       {{"CFBundleURLTypes", list({dict({{"CFBundleURLSchemes", text("abc")}})})}},
       {},
       {}},
      {"scheme kept as written",
       {{"CFBundleURLTypes", urlTypes({text("Not A Scheme!")})}},
       {},
       with([](auto& c) { c.urlScheme = "Not A Scheme!"; })},
      {"identifier with the suffix in another case", {}, "a.b.findersync", {}},
      {"identifier with the suffix inside", {}, "a.b.FinderSync.x", {}},
      {"identifier exactly the suffix", {}, ".FinderSync", with([](auto& c) {
         // Taking the suffix off ".FinderSync" leaves an empty text, which is kept as a present
         // value. "a.b.findersync" and "a.b.FinderSync.x" do not end in the exact suffix, so there
         // the field stays unset.
         c.parentBundleIdentifier = "";
       })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(configurationFromInfo(c.info, c.identifier), c.expected);
  }
}

// The weight has no place in the line, so "bold" in the second row leaves no trace. The row with
// "%s%n" would come out differently if a value were ever used as a format string.
TEST(ExtensionConfiguration, LogLineShowsAbsentFieldsByWordAndEmptyOnesAsNothing) {
  struct Case {
    const char* name;
    Configuration configuration;
    std::string line;
  } cases[] = {
      {"defaults",
       {},
       "FinderSyncExtension config loaded - App: Terminal, Scheme: none, BundleID: unknown, "
       "Icon: terminal"},
      {"all set",
       {"Zed", "zed", "com.zed", "folder", "bold"},
       "FinderSyncExtension config loaded - App: Zed, Scheme: zed, BundleID: com.zed, Icon: "
       "folder"},
      {"empty texts",
       {"", "", "", std::nullopt, "regular"},
       "FinderSyncExtension config loaded - App: , Scheme: , BundleID: , Icon: terminal"},
      {"format directives stay text",
       {"%s%n", "%x", std::nullopt, "%d", "regular"},
       "FinderSyncExtension config loaded - App: %s%n, Scheme: %x, BundleID: unknown, Icon: %d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(configurationLogLine(c.configuration), c.line);
  }
}
