// What registration adds for a client's Finder extension: the texts of the
// activation file and the Thunar action, the merge into the user's actions,
// and what only real files show (a mode kept, no temporary file, a link).
#include "registration/extension_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "registration/application_registration.h"
#include "registration/thunar_actions.h"
#include "tests/support/extension_world.h"
#include "tests/support/registry_world.h"

using namespace registration;
using namespace test_support;

namespace {

// The executable's path has a space in it, so the expected texts show how each kind of file quotes
// it.
const Extension kSample{"com.example.sample.FinderSync", "/Apps/My App.app/Fernwatch", "Sample",
                        "Open in Sample"};

// The tests cut this text at its last "</actions>" and compare the result byte for byte, so its
// tabs, its empty tags and the newline at its end all matter.
const std::string kUserActions =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<actions>\n"
    "<action>\n"
    "\t<icon>utilities-terminal</icon>\n"
    "\t<name>Open Terminal Here</name>\n"
    "\t<unique-id>1700000000000000-1</unique-id>\n"
    "\t<command>exo-open --working-directory %f --launch TerminalEmulator</command>\n"
    "\t<description>Example for a custom action</description>\n"
    "\t<patterns>*</patterns>\n"
    "\t<startup-notify/>\n"
    "\t<directories/>\n"
    "</action>\n"
    "</actions>\n";

// The extension's client made a client the registry takes: an identifier
// (`identifier`), no scheme of its own, a main executable.
void makeRegistrable(const ExtensionWorld& world,
                     const std::string& identifier = "com.example.client") {
  // To be called before registered(), which needs a client the registry accepts.
  writeRecordingBundle(world.client, clientInfo(identifier, {}));
}

// The data folder comes first and the configuration folder second. The tests find the Thunar
// actions in "Thunar/uca.xml" below the latter.
Places placesOf(const ExtensionWorld& world) { return Places{world.dataHome, world.configHome}; }

// Gives the problems as one text, empty when there were none, so that a failed comparison with ""
// prints what went wrong.
std::string registered(const std::string& client, const Places& places) {
  return registerBundle(client, places).problems.text();
}
// The counterpart of registered(), with the same meaning of an empty result.
std::string unregistered(const std::string& client, const Places& places) {
  return unregisterBundle(client, places).problems.text();
}

// Lists every entry of a folder, whatever its name, so that a temporary file left behind shows up
// in the comparison.
std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename());
  }
  // Directory iteration has no fixed order; sorting lets the tests compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(ExtensionFiles, QuotesAndEscapesPerFileKind) {
  // One text and its form in four settings: a shell word, XML text, a literal part of a Thunar
  // command, and an argument on an activation file's Exec line. The columns are independent; none
  // is built from another.
  struct Case {
    std::string text, shell, xml, thunar, activation;
  } cases[] = {
      {"/a/b", "'/a/b'", "/a/b", "/a/b", "\"/a/b\""},
      {"/My App.app/x", "'/My App.app/x'", "/My App.app/x", "/My App.app/x", "\"/My App.app/x\""},
      {"it's", "'it'\\''s'", "it&apos;s", "it's", "\"it's\""},
      {"R&D <x> \"q\"", "'R&D <x> \"q\"'", "R&amp;D &lt;x&gt; &quot;q&quot;", "R&D <x> \"q\"",
       "\"R&D <x> \\\\\"q\\\\\"\""},
      {"$HOME `x`", "'$HOME `x`'", "$HOME `x`", "$HOME `x`", "\"\\\\$HOME \\\\`x\\\\`\""},
      {"Evil%f%%", "'Evil%f%%'", "Evil%f%%", "Evil%%f%%%%", "\"Evil%f%%\""},
      {"back\\slash", "'back\\slash'", "back\\slash", "back\\slash", "\"back\\\\\\\\slash\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Inside single quotes the shell leaves everything alone except the quote itself. So "it's"
    // closes the quotes, adds an escaped quote and opens them again.
    EXPECT_EQ(shellQuote(c.text), c.shell);
    EXPECT_EQ(xmlEscape(c.text), c.xml);
    // Thunar replaces codes such as %f in a command, so each '%' of a literal is doubled: the
    // three in "Evil%f%%" become six.
    EXPECT_EQ(thunarLiteral(c.text), c.thunar);
    // Two layers of escaping meet here. Quoting the argument turns one backslash into two, and
    // escaping the value of the key doubles those to four. A '$', a backquote or a double quote
    // gets one backslash from the quoting and so ends up with two. A '%' stays single, unlike in
    // Thunar's command.
    EXPECT_EQ(activationExecArgument(c.text), c.activation);
  }
}

TEST(ExtensionFiles, ActivationFileNamesTheExtensionServesItAndNamesItsBundle) {
  EXPECT_EQ(activationFileName(kSample.identifier), "com.example.sample.FinderSync.service");
  // Only the Exec line quotes its path, because it is split into arguments; the bundle's path is
  // the whole value of its key and stands bare.
  EXPECT_EQ(activationFileText(kSample, "/Apps/My App.app"),
            "[D-BUS Service]\n"
            "Name=com.example.sample.FinderSync\n"
            "Exec=\"/Apps/My App.app/Fernwatch\" --serve\n"
            "X-Zephrane-FinderSync=true\n"
            "X-Brackwell-Bundle=/Apps/My App.app\n");
}

TEST(ExtensionFiles, ThunarActionIsTheToolbarItemRunningTheOpen) {
  // The path holds one character for each layer of escaping: '&' for XML, a single quote for the
  // shell and '%' for Thunar.
  Extension odd{"com.example.odd.FinderSync", "/Apps/R&D's%f.app/Fernwatch", "R&D <Tools>",
                "Open in R&D <Tools>"};
  // The layers must go on in the reverse of the order in which they are taken off: the shell's
  // quotes first, then the doubled '%', then XML. So "D's%f" becomes "D'\''s%%f" and then has each
  // quote written as &apos;. The last %f stays single, since it is the code Thunar replaces with
  // the chosen item.
  EXPECT_EQ(thunarAction(odd),
            "<action>\n"
            "\t<icon>utilities-terminal</icon>\n"
            "\t<name>Open in R&amp;D &lt;Tools&gt;</name>\n"
            "\t<submenu></submenu>\n"
            "\t<unique-id>fernwatch-com.example.odd.FinderSync</unique-id>\n"
            "\t<command>&apos;/Apps/R&amp;D&apos;\\&apos;&apos;s%%f.app/Fernwatch&apos; open "
            "--target %f</command>\n"
            "\t<description>Open in R&amp;D &lt;Tools&gt;</description>\n"
            "\t<range></range>\n"
            "\t<patterns>*</patterns>\n"
            "\t<directories/>\n"
            "\t<audio-files/>\n"
            "\t<image-files/>\n"
            "\t<other-files/>\n"
            "\t<text-files/>\n"
            "\t<video-files/>\n"
            "</action>");
}

TEST(ExtensionFiles, MergeKeepsTheUsersActionsByteForByte) {
  const std::string id = thunarActionId(kSample.identifier);
  const std::string ours = thunarAction(kSample);
  // Everything up to the closing tag. A merge is expected to put our action right after it and
  // leave these bytes as they are.
  const std::string head = kUserActions.substr(0, kUserActions.rfind("</actions>"));
  auto crlf = [](std::string text) {
    // Stepping by two passes the pair just written. A step of one would find the same '\n' again
    // and never end.
    for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) {
      text.replace(at, 1, "\r\n");
    }
    return text;
  };
  // This copy carries our identifier inside a comment, so a plain search for the identifier would
  // take it for the real action.
  const std::string commentedOurs = "<!-- " + ours + " -->\n";
  struct Case {
    const char* name;
    std::string existing;
    // No value means that the text is refused: a file whose structure cannot be followed must not
    // be rewritten.
    std::optional<std::string> merged;
    // Left false for accepted texts where an exact return is not expected: in one the merge adds a
    // newline before our action, in another it replaces an older action of ours, which removal
    // does not bring back.
    bool removalRestores = false;  // removing ours gives back `existing` exactly
  } cases[] = {
      {"user's actions", kUserActions, head + ours + "\n</actions>\n", true},
      {"no newline before the end", "<actions><action><unique-id>u</unique-id></action></actions>",
       "<actions><action><unique-id>u</unique-id></action>\n" + ours + "\n</actions>"},
      {"ours already there, changed",
       head + "<action>\n\t<unique-id>" + id + "</unique-id>\n\t<name>Old</name>\n</action>\n" +
           "</actions>\n",
       head + ours + "\n</actions>\n"},
      {"</actions> in a trailing comment", kUserActions + "<!-- old </actions> -->\n",
       head + ours + "\n</actions>\n<!-- old </actions> -->\n", true},
      {"a commented-out copy of ours stays", head + commentedOurs + "</actions>\n",
       head + commentedOurs + ours + "\n</actions>\n", true},
      {"CRLF line ends kept", crlf(kUserActions), crlf(head + ours + "\n</actions>\n"), true},
      {"not an actions file", "<something/>\n", std::nullopt},
      {"an action that does not end", "<actions>\n<action>\n</actions>\n", std::nullopt},
      {"a comment that does not end", "<actions>\n<!-- x\n</actions>\n", std::nullopt},
      {"a tag with a '<' inside it", "<actions>\n</actions</actions>\n", std::nullopt},
      {"a stray '<' before the end",
       "<actions>\n<action><unique-id>u</unique-id></action> < "
       "</actions>\n",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto merged = thunar::withAction(c.existing, id, ours);
    EXPECT_EQ(merged, c.merged);
    if (merged) {
      // Merging twice changes nothing more, and removal gives back the user's file.
      EXPECT_EQ(thunar::withAction(*merged, id, ours), merged);
      // Removal is compared with the original text itself, so a stray newline or a changed line
      // end would fail here.
      if (c.removalRestores) {
        EXPECT_EQ(thunar::withoutAction(*merged, id), c.existing);
      }
    }
  }
}

TEST(ExtensionFiles, RemovalTakesOnlyTheActionWithItsId) {
  // The identifier shares the "fernwatch-" prefix with ours, so removal has to match the whole
  // identifier and not just its start.
  const std::string other =
      "<action>\n\t<unique-id>fernwatch-com.example.other.FinderSync"
      "</unique-id>\n</action>\n";
  const std::string id = thunarActionId(kSample.identifier);
  // A refused merge makes value() throw, which fails the test here and not in a later comparison.
  std::string text = thunar::withAction(kUserActions, id, thunarAction(kSample)).value();
  // The other action goes in after ours, so the removal has to stop at the end of our own action.
  text.insert(text.rfind("</actions>"), other);
  std::string expected = kUserActions;
  expected.insert(expected.rfind("</actions>"), other);
  EXPECT_EQ(thunar::withoutAction(text, id), expected);
  // Removing an action that is not there leaves the text unchanged.
  EXPECT_EQ(thunar::withoutAction(kUserActions, id), kUserActions);
}

// What only real folders show; what registration plans for each file is in
// file_kinds_test.cc.
TEST(ExtensionFiles, RegisteringKeepsTheUsersModeAndLeavesNoTemporaryFile) {
  ExtensionWorld world(extensionInfo("Sample", {"sample"}, "com.example.sample.FinderSync"));
  makeRegistrable(world);
  Places places = placesOf(world);
  // A service of another program, which must still be in the folder after registration.
  writeFile(places.activationFolder() + "/org.example.Other.service", "[D-BUS Service]\n");
  // Mode 0600 lets only the owner read the file. Writing a new file in its place would lose that
  // unless the mode were carried over.
  writeFile(places.thunarActions(), kUserActions, 0600);

  EXPECT_EQ(registered(world.client, places), "");
  std::string activation = places.activationFolder() + "/com.example.sample.FinderSync.service";
  EXPECT_EQ(readFile(activation),
            "[D-BUS Service]\nName=com.example.sample.FinderSync\nExec=\"" + world.executable +
                "\" --serve\nX-Zephrane-FinderSync=true\nX-Brackwell-Bundle=" + world.client +
                "\n");
  // The expected command leaves out the doubling of '%', which holds as long as the test's own
  // path has no '%' in it.
  EXPECT_NE(readFile(places.thunarActions())
                .find(xmlEscape(shellQuote(world.executable)) + " open --target %f"),
            std::string::npos);
  struct stat info {};
  ASSERT_EQ(stat(places.thunarActions().c_str(), &info), 0);
  // The mask drops the file type bits from st_mode and keeps the permissions with the set-id and
  // sticky bits.
  EXPECT_EQ(info.st_mode & 07777, 0600u) << "the user's permissions stay";
  // No temporary file is left beside either.
  EXPECT_EQ(folderEntries(places.activationFolder()),
            (std::vector<std::string>{"com.example.sample.FinderSync.service",
                                      "org.example.Other.service"}));
  EXPECT_EQ(folderEntries(world.configHome + "/Thunar"), std::vector<std::string>{"uca.xml"});

  // Unregistering has to undo both parts: the activation file goes, and the actions file returns
  // to the user's exact text.
  EXPECT_EQ(unregistered(world.client, places), "");
  EXPECT_FALSE(exists(activation));
  EXPECT_EQ(readFile(places.thunarActions()), kUserActions);
}

TEST(ExtensionFiles, ALinkedActionsFileStaysALink) {
  ExtensionWorld world(extensionInfo("Sample", {"sample"}, "com.example.sample.FinderSync"));
  makeRegistrable(world);
  Places places = placesOf(world);
  // Kept elsewhere in the configuration folder, as a dotfiles tree there keeps it.
  std::string kept = world.configHome + "/dotfiles/uca.xml";
  writeFile(kept, kUserActions);
  makeDirectories(world.configHome + "/Thunar");
  // The link must exist before registration, and its target is already filled, so that there is
  // something to merge into.
  std::filesystem::create_symlink(kept, places.thunarActions());
  EXPECT_EQ(registered(world.client, places), "");
  // Renaming a new file onto the link would replace the link itself and leave the kept file
  // untouched. Hence both checks: the link is still one, and the action arrived in the file it
  // points to.
  EXPECT_TRUE(std::filesystem::is_symlink(places.thunarActions()));
  EXPECT_NE(readFile(kept).find("fernwatch-com.example.sample.FinderSync"), std::string::npos);
}

// The extension bundle as read from the client: one whose identifier is no
// bus name cannot be registered, and says why (the activation file's table
// shows that nothing is written for it then).
TEST(ExtensionFiles, AnExtensionWhoseIdentifierIsNoBusNameCannotBeRegistered) {
  // A bus name needs at least two elements joined by dots and allows no slash, so each of the two
  // bad identifiers breaks one of these rules.
  struct Case {
    const char* name;
    std::string identifier;
    bool withExtension;
    std::string why;  // "" for none
  } cases[] = {
      {"no extension", "", false, ""},
      {"identifier with a slash", "com.example/../x", true,
       "the extension's bundle identifier is not usable as a bus name: com.example/../x"},
      {"one-element identifier", "FinderSync", true,
       "the extension's bundle identifier is not usable as a bus name: FinderSync"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExtensionWorld world(extensionInfo("Sample", {"sample"}, c.identifier));
    // The world is built with an extension, so the case without one deletes its bundle again; the
    // empty identifier then plays no part.
    if (!c.withExtension) std::filesystem::remove_all(world.appex);
    makeRegistrable(world);
    auto found = extensionOfClient(world.client);
    if (c.why.empty()) {
      EXPECT_TRUE(std::holds_alternative<NoExtension>(found));
    } else {
      // Stops the test before std::get, which would throw if the result held another alternative.
      ASSERT_TRUE(std::holds_alternative<UnusableExtension>(found));
      EXPECT_EQ(std::get<UnusableExtension>(found).why, c.why);
    }
  }
}
