// The texts of the application registry: desktop entries and mimeapps.list.
#include "registration/desktop_entry.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace common;
using namespace registration;
using namespace registration::desktop;

namespace {

PlistValue text(const std::string& s) { return PlistValue{s}; }

// Builds the CFBundleURLTypes array: one dictionary per inner list, with that list as its
// CFBundleURLSchemes. {{"a", "B"}, {"c"}} gives two dictionaries, holding two schemes and one, so
// a row can spread schemes over several types.
PlistValue urlTypes(const std::vector<std::vector<std::string>>& types) {
  PlistArray list;
  for (const auto& schemes : types) {
    PlistArray items;
    for (const auto& s : schemes) items.push_back(text(s));
    list.push_back(PlistValue{PlistDict{{"CFBundleURLSchemes", PlistValue{items}}}});
  }
  return PlistValue{list};
}

}  // namespace

// Checks both directions, so what is written to an entry reads back unchanged. A key file's reader
// drops the blanks around the equals sign, so a leading space must become \s or it would be lost;
// spaces further in can stay. A raw newline would end the line and turn the rest of the value into
// a line of its own.
TEST(DesktopEntry, StringValuesEscapeWhatTheFormatReads) {
  struct Case {
    std::string text;
    std::string value;
  } cases[] = {
      {"Sample Client", "Sample Client"},
      {" lead", "\\slead"},
      {"a\\b", "a\\\\b"},
      {"two\nlines\tand\rreturn", "two\\nlines\\tand\\rreturn"},
      {"inner space stays", "inner space stays"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(key_file::escaped(c.text), c.value);
    EXPECT_EQ(key_file::unescaped(c.value), c.text);
  }
}

// execArgument puts the argument in double quotes whether it needs them or not. Inside them the
// double quote, backtick, dollar sign and backslash still have a meaning and take a backslash; a
// percent sign would begin a field code and is doubled. The other shell characters in the last row
// are covered by the quotes alone.
TEST(DesktopEntry, ExecArgumentsAreQuotedAndFieldCodesEscaped) {
  struct Case {
    std::string argument;
    std::string quoted;
  } cases[] = {
      {"/opt/A.app/Contents/MacOS/A", "\"/opt/A.app/Contents/MacOS/A\""},
      {"/a b/c", "\"/a b/c\""},
      {"/q\"uote", "\"/q\\\"uote\""},
      {"/back`tick", "\"/back\\`tick\""},
      {"/dollar$HOME", "\"/dollar\\$HOME\""},
      {"/back\\slash", "\"/back\\\\slash\""},
      {"/per%cent%u", "\"/per%%cent%%u\""},
      {"/single'quote;&|<>~*?#()", "\"/single'quote;&|<>~*?#()\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(execArgument(c.argument), c.quoted);
  }
  // %u stays outside the quotes, as a field code is not to be used inside a quoted argument.
  EXPECT_EQ(execCommand("/a b/X"), "\"/a b/X\" %u");
  // A path with a percent sign is not used as the program itself but handed to sh as an argument,
  // with the percent doubled. Once unquoted, the script is exec "$0" "$@": $0 is the path /a%b/X
  // and "$@" the URL, if there is one. Quoting both keeps blanks in them from splitting, and exec
  // leaves no shell waiting behind the client.
  EXPECT_EQ(execCommand("/a%b/X"), "sh -c \"exec \\\"\\$0\\\" \\\"\\$@\\\"\" \"/a%%b/X\" %u");
}

// The schemes of the separate types are joined into one list in order of first appearance.
// Lower-casing comes before the check for repeats: "Other" becomes "other", so the second type's
// "other" adds nothing. A scheme is a letter followed by letters, digits, plus, hyphen or dot,
// which shuts out "1abc" and also the semicolon and newline that would break up the MimeType line.
// A value of the wrong kind counts as no schemes, not as an error.
TEST(DesktopEntry, SchemesOfTheInformationDictionary) {
  struct Case {
    const char* name;
    PlistDict info;
    std::vector<std::string> schemes;
  } cases[] = {
      {"none", {}, {}},
      {"every type, in order, lower-cased, once",
       {{"CFBundleURLTypes", urlTypes({{"sampleclient", "Other"}, {"other", "third+x.y-z"}})}},
       {"sampleclient", "other", "third+x.y-z"}},
      {"texts that are not schemes are left out",
       {{"CFBundleURLTypes", urlTypes({{"bad;x", "", "1abc", "a b", "ok", "x\ny"}})}},
       {"ok"}},
      {"a list of the wrong kind", {{"CFBundleURLTypes", text("sampleclient")}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(urlSchemes(c.info), c.schemes);
  }
}

// The test makes no /B.app, so the results are paths to try, in order of preference, and not files
// found. A name ending in .png or .svg gives itself; another name keeps its ending and has both
// added, so a.icns leads to a.icns.png and then a.icns.svg. A name that would climb out of
// Resources gives no candidate.
TEST(DesktopEntry, IconCandidates) {
  struct Case {
    const char* name;
    PlistDict info;
    std::vector<std::string> candidates;
  } cases[] = {
      {"no icon file", {}, {}},
      {"a name without extension",
       {{"CFBundleIconFile", text("AppIcon")}},
       {"/B.app/Contents/Resources/AppIcon.png", "/B.app/Contents/Resources/AppIcon.svg"}},
      {"a PNG by name", {{"CFBundleIconFile", text("a.png")}}, {"/B.app/Contents/Resources/a.png"}},
      {"an SVG by name",
       {{"CFBundleIconFile", text("a.svg")}},
       {"/B.app/Contents/Resources/a.svg"}},
      {"an .icns name tries the other kinds",
       {{"CFBundleIconFile", text("a.icns")}},
       {"/B.app/Contents/Resources/a.icns.png", "/B.app/Contents/Resources/a.icns.svg"}},
      {"no way out of Resources", {{"CFBundleIconFile", text("../../x.png")}}, {}},
      {"not text", {{"CFBundleIconFile", PlistValue{true}}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(iconCandidates("/B.app", c.info), c.candidates);
  }
}

// Compares the whole text, so a change in the order of keys, in a list's closing semicolon or in a
// fixed line fails here. The path with a blank is quoted in Exec but plain in TryExec, which holds
// a path and not a command line.
TEST(DesktopEntry, EntryText) {
  ClientEntry entry{" Sample \\ Client",
                    "/A b/S.app/Contents/MacOS/S",
                    {"one", "two"},
                    "/A b/S.app/Contents/Resources/i.png",
                    "/A b/S.app",
                    {{"icons/hicolor/48x48/apps/s.png", "ab12"}},
                    {"icons", "icons/hicolor"}};
  // Ends up as StartupWMClass in the text below.
  entry.identifier = "com.example.s";
  EXPECT_EQ(entryText(entry),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Version=1.4\n"
            "Name=\\sSample \\\\ Client\n"
            "Exec=\"/A b/S.app/Contents/MacOS/S\" %u\n"
            "TryExec=/A b/S.app/Contents/MacOS/S\n"
            "Icon=/A b/S.app/Contents/Resources/i.png\n"
            "MimeType=x-scheme-handler/one;x-scheme-handler/two;\n"
            "Terminal=false\n"
            "StartupNotify=true\n"
            "StartupWMClass=com.example.s\n"
            "X-GNOME-UsesNotifications=true\n"
            "X-Brackwell-Bundle=/A b/S.app\n"
            "X-Brackwell-Icons=icons/hicolor/48x48/apps/s.png:ab12;\n"
            "X-Brackwell-Made-Folders=icons;icons/hicolor;\n");
  // The two records must read back exactly as given: icons as path, colon and digest, folders as a
  // plain list.
  EXPECT_EQ(installedIcons(entryText(entry)), entry.installedIcons);
  EXPECT_EQ(madeFolders(entryText(entry)), entry.madeFolders);
  // Without schemes or an icon the keys must be missing altogether, not present with an empty
  // value.
  entry.schemes.clear();
  entry.icon.reset();
  // The path is /q\"/X, which goes through two escapings. Exec quoting turns the backslash into
  // two and the quote into backslash and quote, three backslashes in a row; the key file's
  // escaping then doubles them to the six expected below. Doing the steps in the other order, or
  // leaving one out, gives another count.
  entry.executable = "/q\\\"/X";
  std::string plain = entryText(entry);
  EXPECT_NE(plain.find("\nExec=\"/q\\\\\\\\\\\\\"/X\" %u\n"), std::string::npos) << plain;
  // The installed icons are still set, but their key contains "Icons=", which this search does not
  // match.
  EXPECT_EQ(plain.find("Icon="), std::string::npos);
  EXPECT_EQ(plain.find("MimeType="), std::string::npos);
  EXPECT_EQ(entryValue(plain, kBundleKey), "/A b/S.app");
}

// One type can give several categories, as video gives AudioVideo and Video, and several types can
// share one, as both kinds of games do. The match is exact in case and needs the full prefix; an
// unknown type gives an empty list, so no category is made up for it.
TEST(DesktopEntry, CategoriesOfTheCategoryType) {
  auto infoWith = [](std::optional<PlistValue> type) {
    PlistDict info;
    // An absent type leaves the key out, which is a different case from the row whose key is there
    // but holds an array.
    if (type) info.emplace_back("LSApplicationCategoryType", *type);
    return info;
  };
  struct Case {
    std::optional<PlistValue> type;
    std::vector<std::string> categories;
  } cases[] = {
      {PlistValue{std::string("public.app-category.business")}, {"Office"}},
      {PlistValue{std::string("public.app-category.video")}, {"AudioVideo", "Video"}},
      {PlistValue{std::string("public.app-category.word-games")}, {"Game"}},
      {PlistValue{std::string("public.app-category.action-games")}, {"Game"}},
      {PlistValue{std::string("public.app-category.travel")}, {}},
      {PlistValue{std::string("public.app-category.")}, {}},
      {PlistValue{std::string("public.app-category.Business")}, {}},
      {PlistValue{std::string("business")}, {}},
      {PlistValue{PlistArray{}}, {}},
      {std::nullopt, {}},
  };
  for (const auto& c : cases) {
    // The row with the array and the one without the key both show as (none) in a failure.
    SCOPED_TRACE(c.type && c.type->asString() ? *c.type->asString() : "(none)");
    EXPECT_EQ(mainCategories(infoWith(c.type)), c.categories);
  }
  // The lookup takes the table as sorted by name.
  auto names = categoryTableNames();
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // In a sorted list equal names stand side by side, so comparing neighbours is enough to find a
  // repeat.
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  // Each becomes the entry's Categories key, after MimeType.
  ClientEntry entry{"S", "/S.app/Contents/MacOS/S", {"s"}, std::nullopt, "/S.app", {}, {}};
  entry.categories = {"AudioVideo", "Audio"};
  std::string text = entryText(entry);
  // The searched text runs from MimeType to Terminal, so it also fails if another key comes
  // between them.
  EXPECT_NE(text.find("\nMimeType=x-scheme-handler/s;\nCategories=AudioVideo;Audio;\nTerminal="),
            std::string::npos)
      << text;
}

TEST(DesktopEntry, IconRecords) {
  // An entry without the record is one written before icons were recorded;
  // an empty record says that none was installed.
  EXPECT_EQ(installedIcons("[Desktop Entry]\nName=A\n"), std::nullopt);
  // The result is an optional, and an empty list must stay distinct from nullopt above; folding
  // the two together would lose the difference between "none installed" and "not known".
  EXPECT_EQ(installedIcons("[Desktop Entry]\nX-Brackwell-Icons=\n"), std::vector<InstalledIcon>{});
  // Made folders have no such distinction: a missing key reads as an empty list.
  EXPECT_EQ(madeFolders("[Desktop Entry]\nName=A\n"), std::vector<std::string>{});
  // This is the SHA-256 of "abc" in lower-case hexadecimal. Digests are stored in entries, so
  // another algorithm or spelling would make seals already written read as edited.
  EXPECT_EQ(digestOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Unlike execArgument, execCommand leaves a path bare when it can. Punctuation such as plus,
// equals, comma, at sign and colon does not call for quotes, nor do bytes beyond ASCII; a blank,
// single quote, backslash, tilde or hash does.
TEST(DesktopEntry, ExecQuotesAPathOnlyWhereTheRulesReserveACharacter) {
  struct Case {
    std::string executable;
    std::string command;
  } cases[] = {
      {"/opt/A.app/Contents/MacOS/A", "/opt/A.app/Contents/MacOS/A %u"},
      {"/opt/a-b_c+d=e,f@g:h.app/X", "/opt/a-b_c+d=e,f@g:h.app/X %u"},
      {"/a b/X", "\"/a b/X\" %u"},
      {"/John's/X", "\"/John's/X\" %u"},
      {"/back\\slash/X", "\"/back\\\\slash/X\" %u"},
      {"/tilde~/X", "\"/tilde~/X\" %u"},
      {"/hash#/X", "\"/hash#/X\" %u"},
      {"/caf\xc3\xa9/X", "/caf\xc3\xa9/X %u"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.executable);
    EXPECT_EQ(execCommand(c.executable), c.command);
  }
}

// Sizes beyond either end go to the outermost folder, 1 to 16x16 and 1024 to 512x512. In between
// the folder may be smaller or larger than the image: 50 goes down to 48x48, 200 up to 256x256. An
// image that is not square still gets a square folder.
TEST(DesktopEntry, ThemeIconSizes) {
  struct Case {
    unsigned width, height;
    std::string folder;
  } cases[] = {
      {48, 48, "48x48"}, {256, 256, "256x256"}, {50, 50, "48x48"},     {1024, 1024, "512x512"},
      {1, 1, "16x16"},   {100, 90, "96x96"},    {200, 200, "256x256"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(hicolorSizeFolder(c.width, c.height), c.folder);
  }
  // The length is given because the bytes contain NULs, at the first of which a plain C string
  // would end. Width and height are the last two big-endian groups of four: 0x30 is 48 and 0x0100
  // is 256.
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x30\0\0\x01\x00", 24);
  EXPECT_EQ(pngSize(png), std::make_pair(48u, 256u));
  // One byte short, the height is incomplete, so there is no size instead of a wrong one.
  EXPECT_EQ(pngSize(png.substr(0, 23)), std::nullopt);
  EXPECT_EQ(pngSize("<svg/>"), std::nullopt);
}

// The same key stands in a comment and in an earlier group, so a reader that took the first match
// would return /comment or /action. Blanks around the equals sign are dropped before unescaping,
// which turns the double backslash into one and \s into a space.
TEST(DesktopEntry, EntryValueReadsOnlyTheDesktopEntryGroup) {
  std::string text =
      "# X-Brackwell-Bundle=/comment\n"
      "[Desktop Action x]\nX-Brackwell-Bundle=/action\n"
      "[Desktop Entry]\nName=N\nX-Brackwell-Bundle = /a\\\\b\\sc\n";
  EXPECT_EQ(entryValue(text, "X-Brackwell-Bundle"), "/a\\b c");
  EXPECT_EQ(entryValue(text, "Name"), "N");
  EXPECT_EQ(entryValue(text, "Exec"), std::nullopt);
  EXPECT_EQ(entryValue("[Desktop Action x]\nX-Brackwell-Bundle=/a\n", "X-Brackwell-Bundle"),
            std::nullopt);
}

// An added association is not a default, so added.desktop must not appear. Blanks around the names
// are trimmed, and a closing semicolon gives no empty last name; a value without one is still a
// list of one.
TEST(Mimeapps, DefaultApplications) {
  std::string text =
      "[Added Associations]\nx-scheme-handler/s=added.desktop;\n"
      "[Default Applications]\n# comment\nx-scheme-handler/s = a.desktop; b.desktop ;\n"
      "x-scheme-handler/t=c.desktop\n";
  EXPECT_EQ(defaultApplications(text, "x-scheme-handler/s"),
            (std::vector<std::string>{"a.desktop", "b.desktop"}));
  EXPECT_EQ(defaultApplications(text, "x-scheme-handler/t"),
            (std::vector<std::string>{"c.desktop"}));
  EXPECT_TRUE(defaultApplications(text, "x-scheme-handler/u").empty());
}

// withDefault replaces the type's whole value, so gone.desktop is dropped and not kept as a second
// choice. A missing group is added at the end of the list. An unfinished last line is ended first;
// otherwise the new line would run on from it.
TEST(Mimeapps, SettingADefaultKeepsEveryOtherLine) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  } cases[] = {
      {"no list", "", "[Default Applications]\nx-scheme-handler/s=me.desktop;\n"},
      {"other groups only", "[Added Associations]\ntext/plain=ed.desktop;\n",
       "[Added Associations]\ntext/plain=ed.desktop;\n"
       "[Default Applications]\nx-scheme-handler/s=me.desktop;\n"},
      {"appended to the group, before the blank line and the next group",
       "# mine\n[Default Applications]\ntext/plain=ed.desktop\n\n[Added Associations]\nx=y;\n",
       "# mine\n[Default Applications]\ntext/plain=ed.desktop\nx-scheme-handler/s=me.desktop;\n"
       "\n[Added Associations]\nx=y;\n"},
      {"a stale default replaced in place",
       "[Default Applications]\nx-scheme-handler/s=gone.desktop;\ntext/plain=ed.desktop\n",
       "[Default Applications]\nx-scheme-handler/s=me.desktop;\ntext/plain=ed.desktop\n"},
      {"a last line without newline", "[Default Applications]\ntext/plain=ed.desktop",
       "[Default Applications]\ntext/plain=ed.desktop\nx-scheme-handler/s=me.desktop;\n"},
      {"a last line ending in a lone carriage return gets the file's own end",
       "[Added Associations]\ntext/plain=ed.desktop;\r",
       "[Added Associations]\ntext/plain=ed.desktop;\n"
       "[Default Applications]\nx-scheme-handler/s=me.desktop;\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(withDefault(c.before, "x-scheme-handler/s", "me.desktop"), c.after);
  }
}

// The name is taken out of the list of defaults, and a line goes once no name is left in it:
// "other.desktop;me.desktop;" becomes "other.desktop;", while t's line disappears. The group's
// header goes only if this removal emptied the group, so one that was empty before, or still has a
// comment, stays. Names are compared whole, and types in keep are passed over.
TEST(Mimeapps, RemovingADefaultTouchesOnlyThatDesktopFile) {
  struct Case {
    const char* name;
    std::string before;
    std::set<std::string> keep;
    std::string after;
  } cases[] = {
      {"the list written for it goes away",
       "[Default Applications]\nx-scheme-handler/s=me.desktop;\n",
       {},
       ""},
      {"back to what it was before",
       "[Added Associations]\ntext/plain=ed.desktop;\n"
       "[Default Applications]\nx-scheme-handler/s=me.desktop;\n",
       {},
       "[Added Associations]\ntext/plain=ed.desktop;\n"},
      {"other applications and groups stay",
       "[Default Applications]\nx-scheme-handler/s=other.desktop;me.desktop;\n"
       "x-scheme-handler/t=me.desktop;\ntext/plain=ed.desktop\n"
       "[Added Associations]\nx-scheme-handler/t=me.desktop;\n",
       {},
       "[Default Applications]\nx-scheme-handler/s=other.desktop;\ntext/plain=ed.desktop\n"
       "[Added Associations]\nx-scheme-handler/t=me.desktop;\n"},
      {"kept types stay",
       "[Default Applications]\nx-scheme-handler/s=me.desktop;\nx-scheme-handler/t=me.desktop;\n",
       {"x-scheme-handler/t"},
       "[Default Applications]\nx-scheme-handler/t=me.desktop;\n"},
      {"a name that only begins the same stays",
       "[Default Applications]\nx-scheme-handler/s=me.desktop.old;\n",
       {},
       "[Default Applications]\nx-scheme-handler/s=me.desktop.old;\n"},
      {"an empty group of the user's own stays",
       "[Default Applications]\n[Added Associations]\n",
       {},
       "[Default Applications]\n[Added Associations]\n"},
      {"a group with a comment left stays",
       "[Default Applications]\n# keep\nx-scheme-handler/s=me.desktop;\n",
       {},
       "[Default Applications]\n# keep\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(withoutDefault(c.before, "me.desktop", c.keep), c.after);
  }
}

// In this mode a line goes only if its type is a scheme and ours is the sole name. A shared list
// is left whole, where the removal tested above would cut our name out of it, and image/gif stays
// although it names just us.
TEST(Mimeapps, RegisteringTakesBackOnlyWhatItWrote) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  } cases[] = {
      {"a scheme default of ours alone goes",
       "[Default Applications]\nx-scheme-handler/old=me.desktop;\n", ""},
      {"a list the user made with ours in it stays",
       "[Default Applications]\nx-scheme-handler/old=me.desktop;other.desktop;\n",
       "[Default Applications]\nx-scheme-handler/old=me.desktop;other.desktop;\n"},
      {"another type's default that names us stays",
       "[Default Applications]\nimage/png=me.desktop;display.desktop\nimage/gif=me.desktop\n",
       "[Default Applications]\nimage/png=me.desktop;display.desktop\nimage/gif=me.desktop\n"},
      {"line ends stay CRLF",
       "[Default Applications]\r\nx-scheme-handler/old=me.desktop;\r\ntext/plain=ed.desktop\r\n",
       "[Default Applications]\r\ntext/plain=ed.desktop\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(withoutDefault(c.before, "me.desktop", {}, Removal::whereItIsTheOnlyDefault),
              c.after);
  }
  // The list's own line end is used both to finish the last line and to end the new one, so a CRLF
  // file does not become mixed.
  EXPECT_EQ(
      withDefault("[Default Applications]\r\ntext/plain=ed.desktop", "x-scheme-handler/s",
                  "me.desktop"),
      "[Default Applications]\r\ntext/plain=ed.desktop\r\nx-scheme-handler/s=me.desktop;\r\n");
}

// Holds for lists that have no default for either scheme yet: withDefault overwrites an existing
// one, and removal could not bring it back.
TEST(Mimeapps, AddingThenRemovingGivesTheListBack) {
  const std::string lists[] = {
      "",
      "[Added Associations]\ntext/plain=ed.desktop;\n",
      "[Default Applications]\ntext/plain=ed.desktop\n\n[Removed Associations]\na=b;\n",
  };
  for (const auto& before : lists) {
    SCOPED_TRACE(before);
    // The second call finds the group that the first one made or used. Both lines must go again
    // before a group made here can be dropped with its header.
    std::string added = withDefault(withDefault(before, "x-scheme-handler/s", "me.desktop"),
                                    "x-scheme-handler/t", "me.desktop");
    EXPECT_EQ(withoutDefault(added, "me.desktop"), before);
  }
}

// The seal is intact only as the complete last line, holding the digest of the text before it. A
// right digest in another place, a line after it or a missing final newline therefore counts as an
// edit. An entry with no seal at all is reported apart, since nothing shows whether it was
// changed.
TEST(DesktopEntry, TheSealTellsAnEditFromOurOwnText) {
  std::string ours = "[Desktop Entry]\nType=Application\nName=S\nExec=/S %u\n";
  std::string sealedText = sealed(ours);
  // The digest covers the text up to and including the newline before the seal, but not the seal's
  // own line.
  EXPECT_EQ(sealedText, ours + "X-Brackwell-Digest=" + digestOf(ours) + "\n");
  struct Case {
    const char* name;
    std::string text;
    Seal seal;
  } cases[] = {
      {"as written", sealedText, Seal::intact},
      {"written before entries were sealed", ours, Seal::unsealed},
      {"another name", sealed(ours).replace(sealedText.find("Name=S"), 6, "Name=T"), Seal::edited},
      {"a line added after the seal", sealedText + "NoDisplay=true\n", Seal::edited},
      {"keys reordered, the seal first",
       "[Desktop Entry]\nX-Brackwell-Digest=" + digestOf(ours) +
           "\nType=Application\nName=S\nExec=/S %u\n",
       Seal::edited},
      {"the seal's value changed", ours + "X-Brackwell-Digest=00\n", Seal::edited},
      {"no final newline", sealedText.substr(0, sealedText.size() - 1), Seal::edited},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sealOf(c.text), c.seal);
  }
}
