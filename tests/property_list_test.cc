#include "common/property_list.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cmath>

#include "common/bundle.h"
#include "tests/support/test_support.h"

using namespace common;

TEST(PropertyList, RoundTripsEveryKindThroughXml) {
  PlistDict dict{{"text", PlistValue{std::string("a <&> b")}},
                 {"number", PlistValue{PlistNumber{42.5}}},
                 {"flag", PlistValue{true}},
                 {"data", PlistValue{PlistData{0, 1, 255}}},
                 {"list", PlistValue{PlistArray{PlistValue{std::string("x")}}}},
                 {"nested", PlistValue{PlistDict{{"k", PlistValue{false}}}}}};
  auto parsed = parsePropertyList(xmlPropertyList(PlistValue{dict}));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, PlistValue{dict});
}

TEST(PropertyList, RejectsWhatIsNoPropertyList) {
  for (std::string bytes :
       std::vector<std::string>{"", "not a plist", "<?xml version=\"1.0\"?><plist><dict><key>a",
                                std::string("bplist00\0\0\0", 11)}) {
    SCOPED_TRACE(bytes);
    EXPECT_FALSE(parsePropertyList(bytes));
  }
}

TEST(Bundle, ReadsIdentifierFromXmlAndBinaryInfoPlist) {
  test_support::TempDir dir;
  // A binary property list: {"CFBundleIdentifier": "com.example.bin"}.
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string("com.example.bin"));
  char* binary = nullptr;
  uint32_t length = 0;
  plist_to_bin(dict, &binary, &length);
  test_support::writeFile(dir / "Bin.app/Contents/Info.plist", std::string(binary, length));
  free(binary);
  plist_free(dict);
  test_support::writeInfoPlist(
      dir / "Xml.app", {{"CFBundleIdentifier", PlistValue{std::string("com.example.xml")}}});
  test_support::writeInfoPlist(dir / "Number.app", {{"CFBundleIdentifier", PlistValue{true}}});
  test_support::writeFile(dir / "Broken.app/Contents/Info.plist", "<plist><dict><key>");
  test_support::makeDirectories(dir / "Empty.app");

  struct Case {
    std::string bundle;
    std::optional<std::string> identifier;
  } cases[] = {{"Bin.app", "com.example.bin"},
               {"Xml.app", "com.example.xml"},
               {"Number.app", std::nullopt},
               {"Broken.app", std::nullopt},
               {"Empty.app", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bundle);
    auto bundle = Bundle::atURL(AbsolutePath::fromPath(dir / c.bundle));
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->bundleIdentifier(), c.identifier);
  }
  EXPECT_FALSE(Bundle::atURL(AbsolutePath::fromPath(dir / "Missing.app")));
}

TEST(PropertyList, SurvivesWhatTheFuzzersFound) {
  // Binary property lists whose key or text holds a NUL byte: libplist
  // aborts when such a text is read out, so the list counts as malformed.
  for (std::string name :
       {"info_plist_nul_in_key.bplist", "extension_config_nul_in_string.bplist"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(
        parsePropertyList(test_support::readFile(std::string(REGRESSIONS_DIR) + "/" + name)));
  }
  // Dates read as the XML form shows them: past 2069 not wrapped to 32
  // bits, and before 2001 in whole seconds (libplist loses the sign of
  // their fraction).
  struct DateCase {
    std::string file;
    std::vector<double> seconds;
  } dateCases[] = {
      {"user_defaults_date_beyond_2069.bplist", {79196099734.0}},  // 4510-08-17T12:35:34Z
      {"user_defaults_date_before_2001.bplist",
       {-589638971.0, -589638971.0, -589638971.0}},  // 1982-04-26T11:23:49Z
  };
  for (const auto& c : dateCases) {
    SCOPED_TRACE(c.file);
    auto parsed =
        parsePropertyList(test_support::readFile(std::string(REGRESSIONS_DIR) + "/" + c.file));
    ASSERT_TRUE(parsed && parsed->asDict());
    std::vector<double> dates;
    for (const auto& entry : *parsed->asDict()) {
      if (auto* date = std::get_if<PlistDate>(&entry.value.value)) {
        dates.push_back(std::floor(date->seconds));
      }
    }
    EXPECT_EQ(dates, c.seconds);
  }
  // A NaN number reads back as itself, and equals itself as a stored value.
  PlistValue nan{PlistDict{{"n", PlistValue{PlistNumber{std::nan("")}}}}};
  auto nanAgain = parsePropertyList(xmlPropertyList(nan));
  ASSERT_TRUE(nanAgain);
  EXPECT_EQ(*nanAgain, nan);
  // Dates beyond what the stored form holds are clamped when written.
  for (double seconds : {-3e9, 3e9, 1e300}) {
    SCOPED_TRACE(seconds);
    auto again = parsePropertyList(
        xmlPropertyList(PlistValue{PlistDict{{"d", PlistValue{PlistDate{seconds}}}}}));
    ASSERT_TRUE(again);
  }
}
