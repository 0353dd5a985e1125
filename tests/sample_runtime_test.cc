/*
 * Checks the text handling between a launcher and the sample it starts: the application id, the
 * argument list, the folder in a URL, the shown path, and the notification and report built from
 * them. Each test walks a table of inputs and expected results. No process, bus or file is
 * involved, so the cases depend on nothing but the functions' arguments.
 */
#include "demo/varnhold/sample_runtime.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace sample_runtime;

TEST(SampleRuntime, TheApplicationIdIsTheIdentityWhenItIsValid) {
  struct Case {
    const char* identity;
    std::optional<std::string> id;
  } cases[] = {
      {"com.example.sample", "com.example.sample"},
      {"com.example.my-app", "com.example.my-app"},
      {"com.zephrane.app", "com.zephrane.app"},
      {"sample", std::nullopt},            // one element
      {"com.1example.app", std::nullopt},  // an element starting with a digit
      {"com.example.sample app", std::nullopt},
      {"com..example", std::nullopt},
      {"", std::nullopt},
      {nullptr, std::nullopt},
  };
  // The id is either the identity unchanged or nothing. A hyphen passes, while a space, an empty
  // element or a null pointer gives nullopt.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identity ? c.identity : "(unset)");
    EXPECT_EQ(applicationIdOf(c.identity), c.id);
  }
}

TEST(SampleRuntime, TheLaunchersArgumentsAreTextAfterItsBundlePath) {
  struct Case {
    std::vector<std::string> argv, parsed, handed;
  } cases[] = {
      {{"V", "--bundle-path=/B.app", "-x", "data.txt"},
       {"V", "--bundle-path=/B.app", "--", "-x", "data.txt"},
       {"-x", "data.txt"}},
      {{"V", "--bundle-path=/B.app", "s://open?arg=%2F", "--bundle-path=/C.app"},
       {"V", "--bundle-path=/B.app", "--", "s://open?arg=%2F", "--bundle-path=/C.app"},
       {"s://open?arg=%2F", "--bundle-path=/C.app"}},
      {{"V"}, {"V", "--"}, {}},
      {{"V", "--help"}, {"V", "--", "--help"}, {"--help"}},
  };
  // Only a bundle path directly after element 0 stays in front of the inserted "--"; a later one,
  // like /C.app here, is handed on as plain text.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    auto parsed = applicationArguments(c.argv);
    EXPECT_EQ(parsed, c.parsed);
    // What GApplication leaves of it: element 0, then "--" and the rest.
    std::vector<std::string> remaining{parsed[0]};
    // Skips the bundle path when parsed[1] holds one: {V, --bundle-path=/B.app, --, -x} becomes
    // {V, --, -x}, while {V, --} is kept whole.
    remaining.insert(remaining.end(),
                     parsed.begin() + (parsed.size() > 1 && parsed[1] != "--" ? 2 : 1),
                     parsed.end());
    EXPECT_EQ(handedArguments(remaining), c.handed);
  }
}

TEST(SampleRuntime, TheFolderOfAnOpenURL) {
  struct Case {
    std::string url;
    std::optional<std::string> folder;
  } cases[] = {
      {"sampleclient://open?arg=/home/me/Work", "/home/me/Work"},
      {"sampleclient://open?arg=%2Fa%20b%25c%26d%3D", "/a b%c&d="},
      {"sampleclient://open?arg=/x%FF", std::string("/x\xff")},
      {"sampleclient://open?arg=/a#frag", "/a"},
      {"sampleclient://open?arg=", ""},
      {"sampleclient://open", std::nullopt},
      {"sampleclient://open?other=/a", std::nullopt},
      {"sampleclient://open?arg=%zz", std::nullopt},
  };
  // An empty arg gives an empty folder, but a missing arg or a bad escape gives none. %FF decodes
  // to one raw byte, so the result need not be UTF-8.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(folderOfURL(c.url), c.folder);
  }
  EXPECT_EQ(firstURL({"-x", "data.txt", "s://open?arg=/a", "t://b"}), "s://open?arg=/a");
  EXPECT_EQ(firstURL({"-x", "/a:b"}), std::nullopt);
}

TEST(SampleRuntime, WhatItReportsAndHasTheLauncherShow) {
  struct Case {
    std::string folder, home, shown;
  } cases[] = {
      {"/home/me", "/home/me", "~"},
      {"/home/me/Work", "/home/me/", "~/Work"},
      {"/home/meant", "/home/me", "/home/meant"},
      {"/tmp/x", "/", "/tmp/x"},
  };
  // The home prefix must end at a path component, or /home/meant would become ~ant.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(shownFolder(c.folder, c.home), c.shown);
  }
  auto object = nlohmann::json::parse(openedNotification("Sample Client", "~/R&D \"x\"", "s://u"));
  EXPECT_EQ(object,
            (nlohmann::json{{"title", "Sample Client opened ~/R&D \"x\""}, {"body", "s://u"}}));
  EXPECT_EQ(openReport(7, "started with", {"--bundle-path=/B.app", "s://u"}, "/w", true),
            "  Varnhold (pid 7) started with: --bundle-path=/B.app s://u\n"
            "  the folder to open: /w (exists)\n");
}
