// What the launcher and its dialog program agree on.
#include "launcher/dialogs/dialog_program.h"

#include <gtest/gtest.h>

using launcher::dialogs::Alert;
using launcher::dialogs::AlertStyle;
using launcher::dialogs::ContentType;
using launcher::dialogs::OpenPanel;
namespace program = launcher::dialogs::dialog_program;

// Each alert is turned into arguments and parsed back, and must compare equal as a whole. The last
// row holds the awkward values: a message "--help" has to come back as plain text, and the labels
// "_Underlined" and "" as two buttons, so an empty label may not be dropped.
TEST(DialogProgram, AlertsSurviveTheCommandLine) {
  struct Case {
    const char* name;
    Alert alert;
  } cases[] = {
      {"two buttons, two paragraphs",
       {"Zephrane Not Found", "First.\n\nSecond.", AlertStyle::critical, {"Locate...", "Quit"}}},
      {"no buttons, no informative text", {"Invalid Selection", "", AlertStyle::warning, {}}},
      {"texts that look like options or formats",
       {"--help", "%s %n", AlertStyle::informational, {"_Underlined", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = program::parseAlertArguments(program::alertArguments(c.alert));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, c.alert);
    // An alert's arguments must mean nothing to the panel parser, so one command line can never be
    // read as both dialogs.
    EXPECT_FALSE(program::parseOpenPanelArguments(program::alertArguments(c.alert)));
  }
}

TEST(DialogProgram, OpenPanelsSurviveTheCommandLine) {
  OpenPanel panel;
  panel.title = "Locate Zephrane";
  // The line break has to survive inside a single argument.
  panel.message = "Please select\nthe application.";
  panel.prompt = "Select";
  panel.allowedContentTypes = {ContentType::application};
  panel.allowsMultipleSelection = true;
  panel.canChooseDirectories = false;
  panel.canChooseFiles = true;
  auto parsed = program::parseOpenPanelArguments(program::openPanelArguments(panel));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->title, panel.title);
  EXPECT_EQ(parsed->message, panel.message);
  EXPECT_EQ(parsed->prompt, panel.prompt);
  EXPECT_EQ(parsed->allowedContentTypes, panel.allowedContentTypes);
  EXPECT_TRUE(parsed->allowsMultipleSelection);
  EXPECT_FALSE(parsed->canChooseDirectories);
  EXPECT_TRUE(parsed->canChooseFiles);
  EXPECT_FALSE(program::parseAlertArguments(program::openPanelArguments(panel)));
}

// Both parsers get every row, since a line is only refused if neither takes it. An alert needs a
// style and two texts even without buttons; "3" lies past the last style, and "2x" shows that
// leading digits are not enough. A panel needs three texts and three flags, each exactly "0" or
// "1", before its content types.
TEST(DialogProgram, MalformedCommandLinesAreRefused) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
  } cases[] = {
      {"nothing", {}},
      {"unknown dialog", {"sheet", "0", "m", "i"}},
      {"alert too short", {"alert", "2", "message"}},
      {"alert style out of range", {"alert", "3", "m", "i"}},
      {"alert style not a number", {"alert", "2x", "m", "i"}},
      {"panel too short", {"open-panel", "t", "m", "p", "0", "0"}},
      {"panel flag not 0 or 1", {"open-panel", "t", "m", "p", "0", "yes", "1"}},
      {"panel content type unknown", {"open-panel", "t", "m", "p", "0", "0", "1", "public.text"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(program::parseAlertArguments(c.arguments));
    EXPECT_FALSE(program::parseOpenPanelArguments(c.arguments));
  }
}

// A reply is a number, a line end and, optionally, an absolute path that runs to the end of the
// output. Only the first line end divides: "1\n/tmp/a b\nc/Z.app" gives 1 and a path that keeps
// its own line break.
TEST(DialogProgram, Replies) {
  struct Case {
    const char* name;
    std::string output;
    std::optional<program::Reply> reply;
  } cases[] = {
      {"button", "1001\n", program::Reply{1001, std::nullopt}},
      {"not answered", "-1001\n", program::Reply{-1001, std::nullopt}},
      {"confirmed with an awkward path", "1\n/tmp/a b\nc/Z.app",
       program::Reply{1, "/tmp/a b\nc/Z.app"}},
      {"empty", "", std::nullopt},
      {"no line end", "1000", std::nullopt},
      {"not a number", "OK\n", std::nullopt},
      {"relative path", "1\nZ.app", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(program::parseReply(c.output), c.reply);
    // Refused outputs have no reply to format; the others must be reproduced byte for byte.
    if (c.reply) {
      EXPECT_EQ(program::formatReply(*c.reply), c.output);
    }
  }
}

// For the application type a path must be a directory and its name must end in ".app" with
// something before it, so "/tmp/.app" and "Zephrane.apps" are both turned down.
TEST(DialogProgram, WhatThePanelLetsThePersonChoose) {
  OpenPanel bundles;  // as the launcher sets it up
  bundles.allowedContentTypes = {ContentType::application};
  OpenPanel folders;
  folders.canChooseDirectories = true;
  folders.canChooseFiles = false;
  // Left at its defaults: the rows below expect it to take files and refuse folders.
  OpenPanel anyFile;
  struct Case {
    const char* name;
    const OpenPanel& panel;
    std::string path;
    bool isDirectory;
    bool accepted;
  } cases[] = {
      {"bundle", bundles, "/Applications/Zephrane.app", true, true},
      {"file named like a bundle", bundles, "/tmp/Zephrane.app", false, false},
      {"plain folder", bundles, "/Applications", true, false},
      {"folder named only .app", bundles, "/tmp/.app", true, false},
      {"other extension", bundles, "/tmp/Zephrane.apps", true, false},
      {"plain file", bundles, "/tmp/notes.txt", false, false},
      {"folder panel takes any folder", folders, "/tmp", true, true},
      {"folder panel refuses files", folders, "/tmp/notes.txt", false, false},
      {"untyped panel takes files", anyFile, "/tmp/notes.txt", false, true},
      {"untyped panel refuses folders", anyFile, "/tmp", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(program::panelAccepts(c.panel, c.path, c.isDirectory), c.accepted);
  }
  // An application bundle is itself a directory, so this panel counts as choosing folders only,
  // although nothing here sets canChooseDirectories.
  EXPECT_TRUE(program::panelChoosesFoldersOnly(bundles));
  EXPECT_TRUE(program::panelChoosesFoldersOnly(folders));
  EXPECT_FALSE(program::panelChoosesFoldersOnly(anyFile));
}

// A reason is given only when a display was named and the status is one of the two start failures;
// any other status, or an empty display list, gives none.
TEST(DialogProgram, WhyNoDialogCameWhereADisplayIsNamed) {
  const std::string loader =
      "brackwell-dialogs: error while loading shared libraries: libgtk-4.so.1: cannot open "
      "shared object file: No such file or directory";
  struct Case {
    const char* name;
    int status;
    // When the program cannot start, this line is passed on unchanged as the reason; if it is
    // empty, a sentence with the status stands in.
    std::string firstErrorLine;
    // Several names are joined with "or", as in "wayland-0 or :1".
    std::vector<std::string> displays;
    std::optional<std::string> reason;
  } cases[] = {
      {"no display named, cannot start", program::kCannotStartStatus, loader, {}, std::nullopt},
      {"no display named, no display", program::kNoDisplayStatus, "", {}, std::nullopt},
      {"cannot start", program::kCannotStartStatus, loader, {":1"}, loader},
      {"cannot start, nothing said",
       program::kCannotStartStatus,
       "",
       {":1"},
       "the dialog program could not start (status 127)"},
      {"cannot open the display",
       program::kNoDisplayStatus,
       "",
       {":1"},
       "the dialog program could not open display :1"},
      {"cannot open either display",
       program::kNoDisplayStatus,
       "",
       {"wayland-0", ":1"},
       "the dialog program could not open display wayland-0 or :1"},
      {"another failure", 1, "some warning", {":1"}, std::nullopt},
      {"a command line it did not understand", program::kUsageStatus, "", {":1"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(program::notShownReason(c.status, c.firstErrorLine, c.displays), c.reason);
  }
}
