// The factory-not-found exchange, answered by a scripted stand-in for the
// person at the desk; bundles, executables and the defaults file are real.
#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "common/property_list.h"
#include "launcher/brackwell.h"
#include "launcher/dialogs/alert.h"
#include "tests/support/test_support.h"

using common::AbsolutePath;
using launcher::dialogs::Alert;
using launcher::dialogs::AlertStyle;
using launcher::dialogs::ModalResponse;
using launcher::dialogs::OpenPanel;
using launcher::dialogs::OpenPanelAnswer;
using test_support::TempDir;

namespace launcher::dialogs {
// GoogleTest finds this printer through the namespace of Alert, so it has to be declared there;
// elsewhere a failed comparison would not use it.
void PrintTo(const Alert& a, std::ostream* os) {
  *os << "{\"" << a.messageText << "\", \"" << a.informativeText << "\", style "
      << static_cast<long>(a.alertStyle) << ", buttons";
  for (const auto& b : a.buttons) *os << " \"" << b << "\"";
  *os << "}";
}
}  // namespace launcher::dialogs

namespace {

const Alert kNotFound{"Zephrane Not Found",
                      "This app requires Zephrane to run.\n\n"
                      "Please locate the Zephrane application or download it.",
                      AlertStyle::critical,
                      {"Locate...", "Quit"}};
const Alert kInvalid{"Invalid Selection",
                     "The selected application is not a valid Zephrane installation.",
                     AlertStyle::warning,
                     {}};
const std::string kKey = "FactoryLocator.cachedFactoryPath";
const std::optional<std::string> kNone;
// The answers follow the order of kNotFound's buttons: 1000 for "Locate...", 1001 for "Quit".
// kAbort is no button; it stands for an alert that could not be shown.
constexpr ModalResponse kLocate = 1000, kQuit = 1001,
                        kAbort = launcher::dialogs::kModalResponseAbort;
// kNoPanel has no initializer and so is an empty optional: the panel must not appear, which
// differs from a panel that appears and is cancelled.
constexpr std::optional<ModalResponse> kOK = launcher::dialogs::kModalResponseOK,
                                       kCancel = launcher::dialogs::kModalResponseCancel, kNoPanel;
const std::string kFirst = "Contents/Resources/Varnhold";
const std::string kSecond = "Contents/Resources/Varnhold.app/Contents/MacOS/Varnhold";

// Answers the dialogs from a script and remembers what it was shown.
class ScriptedPerson : public launcher::dialogs::ModalPresenter {
 public:
  // Installs itself for the object's lifetime and puts the previous presenter back at the end. It
  // must therefore be alive while the dialog runs, and several of them must be destroyed in
  // reverse order.
  ScriptedPerson() : previous_(launcher::dialogs::setModalPresenter(this)) {}
  ~ScriptedPerson() override { launcher::dialogs::setModalPresenter(previous_); }

  // One answer is used up for each alert, from the front.
  std::deque<ModalResponse> alertAnswers;
  // Not used up when given; left empty, it makes an open panel a test failure.
  std::optional<OpenPanelAnswer> panelAnswer;
  std::vector<Alert> alertsSeen;
  std::vector<OpenPanel> panelsSeen;

  ModalResponse runAlert(const Alert& alert) override {
    alertsSeen.push_back(alert);
    if (alertAnswers.empty()) {
      // ADD_FAILURE does not leave the function, so an answer must still be returned. Abort lets
      // the code under test finish instead of waiting for a person.
      ADD_FAILURE() << "unexpected alert \"" << alert.messageText << "\"";
      return launcher::dialogs::kModalResponseAbort;
    }
    ModalResponse answer = alertAnswers.front();
    alertAnswers.pop_front();
    return answer;
  }
  OpenPanelAnswer runOpenPanel(const OpenPanel& panel) override {
    panelsSeen.push_back(panel);
    if (!panelAnswer) {
      ADD_FAILURE() << "unexpected open panel";
      return {launcher::dialogs::kModalResponseAbort, std::nullopt};
    }
    return *panelAnswer;
  }

 private:
  // Declared last, so the queues and lists above are already built when the constructor hands out
  // this.
  launcher::dialogs::ModalPresenter* previous_;
};

// What the person picks in the open panel.
enum class Pick {
  nothing,         // the panel gives no location
  noResources,     // a folder without Contents/Resources
  notExecutable,   // Varnhold present but not executable
  bothExecutable,  // both candidates executable
  nestedOnly,      // only the nested Varnhold.app
};

// Makes the bundle that the pick describes. For nothing it creates no files, so the picked path
// does not exist.
void layOut(const std::string& bundle, Pick pick) {
  auto candidate = [&](const std::string& relative, int mode) {
    test_support::writeFile(bundle + "/" + relative, "#!/bin/sh\n", mode);
  };
  switch (pick) {
    case Pick::nothing:
      return;
    case Pick::noResources:
      // Gives the bundle a Contents folder without Resources, enough to exist but not to be valid.
      test_support::writeFile(bundle + "/Contents/Info.plist", "");
      return;
    case Pick::notExecutable:
      candidate(kFirst, 0644);
      return;
    case Pick::bothExecutable:
      candidate(kFirst, 0755);
      candidate(kSecond, 0755);
      return;
    case Pick::nestedOnly:
      candidate(kSecond, 0755);
      return;
  }
}

// A missing or unreadable file, a root that is not a dictionary, an absent key and a value that is
// not a string all give nullopt. Whether the file exists must be checked separately.
std::optional<std::string> storedValue(const std::string& file, const std::string& key) {
  auto parsed = common::readPropertyListFile(file);
  if (!parsed || !parsed->asDict()) return std::nullopt;
  const common::PlistValue* value = common::plistLookup(*parsed->asDict(), key);
  if (!value || !value->asString()) return std::nullopt;
  return *value->asString();
}

}  // namespace

TEST(FactoryNotFoundDialogs, EveryBranch) {
  // Storing and finding an executable are separate outcomes: a valid pick whose Varnhold has mode
  // 0644 is stored, yet the result is none. An invalid pick brings the second alert and stores
  // nothing.
  struct Case {
    const char* name;
    ModalResponse alertAnswer;
    std::optional<ModalResponse> panelResponse;  // none: the panel must not be shown
    Pick pick;
    bool earlierValue;  // a path stored by an earlier run, beside another key
    std::vector<Alert> alerts;
    bool stores;                        // the pick's path is stored
    std::optional<std::string> result;  // relative to the picked bundle
  } cases[] = {
      // clang-format off
      {"quit", kQuit, kNoPanel, Pick::bothExecutable, true, {kNotFound}, false, kNone},
      {"alert not shown (no display)", kAbort, kNoPanel, Pick::bothExecutable, false,
       {kNotFound}, false, kNone},
      {"panel cancelled", kLocate, kCancel, Pick::bothExecutable, true, {kNotFound}, false, kNone},
      {"confirmed without a location", kLocate, kOK, Pick::nothing, false,
       {kNotFound}, false, kNone},
      {"invalid pick keeps the earlier value", kLocate, kOK, Pick::noResources, true,
       {kNotFound, kInvalid}, false, kNone},
      {"valid pick replaces the earlier value, first candidate wins", kLocate, kOK,
       Pick::bothExecutable, true, {kNotFound}, true, kFirst},
      {"valid pick with only the nested executable", kLocate, kOK, Pick::nestedOnly, false,
       {kNotFound}, true, kSecond},
      {"valid pick without an executable", kLocate, kOK, Pick::notExecutable, false,
       {kNotFound}, true, kNone},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Must be set before the dialog runs, so that it reads and writes this case's defaults file
    // and not the user's own.
    test_support::ScopedEnvironmentVariable config("XDG_CONFIG_HOME", dir / "config");
    // The test program lies in no bundle, so its defaults go by the fallback identifier.
    std::string defaults = dir / "config/com.zephrane.app.plist";
    if (c.earlierValue) {
      // The second key shows that storing a path changes one value and does not replace the whole
      // file.
      test_support::writeFile(defaults,
                              common::xmlPropertyList(common::PlistValue{common::PlistDict{
                                  {kKey, common::PlistValue{std::string("/earlier/Zephrane.app")}},
                                  {"Other", common::PlistValue{std::string("kept")}}}}));
    }
    std::string bundle = dir / "picked/Zephrane.app";
    layOut(bundle, c.pick);

    ScriptedPerson person;
    // The "Invalid Selection" alert, when it comes, is answered with its one button.
    person.alertAnswers = {c.alertAnswer, kLocate};
    // Leaves exactly as many answers as alerts are expected. With one expected alert the second
    // answer is dropped, so a surplus alert finds the queue empty and fails the test.
    person.alertAnswers.resize(c.alerts.size());
    if (c.panelResponse) {
      person.panelAnswer = OpenPanelAnswer{*c.panelResponse, std::nullopt};
      // Picked with a trailing separator, which the stored path must not keep.
      if (c.pick != Pick::nothing) person.panelAnswer->url = AbsolutePath::fromPath(bundle + "/");
    }

    auto result = Brackwell::showFactoryNotFoundDialog();

    EXPECT_EQ(result ? std::optional(result->path()) : std::nullopt,
              c.result ? std::optional(bundle + "/" + *c.result) : std::nullopt);
    EXPECT_EQ(person.alertsSeen, c.alerts);
    // Fatal on a mismatch, since panelsSeen[0] is read below and would not exist if the panel
    // never came up.
    ASSERT_EQ(person.panelsSeen.size(), c.panelResponse ? 1u : 0u);
    if (c.panelResponse) {
      const OpenPanel& panel = person.panelsSeen[0];
      EXPECT_EQ(panel.title, "Locate Zephrane");
      EXPECT_EQ(panel.message, "Please select the Zephrane application.");
      EXPECT_EQ(panel.prompt, "Select");
      EXPECT_EQ(panel.allowedContentTypes, std::vector<launcher::dialogs::ContentType>{
                                               launcher::dialogs::ContentType::application});
      EXPECT_FALSE(panel.allowsMultipleSelection);
      EXPECT_FALSE(panel.canChooseDirectories);
      EXPECT_TRUE(panel.canChooseFiles);
    }
    // Starts from what was there before, and a stored pick overrides it. With an earlier value and
    // an invalid pick, /earlier/Zephrane.app must remain; with a valid one, the bundle's path
    // without the trailing separator.
    std::optional<std::string> expectedValue;
    if (c.earlierValue) expectedValue = "/earlier/Zephrane.app";
    if (c.stores) expectedValue = bundle;
    EXPECT_EQ(storedValue(defaults, kKey), expectedValue);
    if (c.earlierValue) {
      EXPECT_EQ(storedValue(defaults, "Other"), "kept");
    }
    // storedValue would give nullopt for a file without the key as well, so this makes sure that a
    // run which stores nothing does not create the file either.
    if (!c.earlierValue && !c.stores) {
      EXPECT_FALSE(test_support::exists(defaults));
    }
  }
}

// GoogleTest runs suites whose names end in DeathTest before the others. The statement runs in a
// child process, so neither the presenter nor the thread affects this one.
TEST(FactoryNotFoundDialogsDeathTest, CallFromAnotherThreadStopsTheProcess) {
  EXPECT_DEATH(
      {
        ScriptedPerson person;
        person.alertAnswers = {1001};
        std::thread([] { Brackwell::showFactoryNotFoundDialog(); }).join();
      },
      "showFactoryNotFoundDialog must be called on the main thread");
}
