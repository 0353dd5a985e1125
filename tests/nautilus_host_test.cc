// The file manager's side of the extensions, against a small file manager of
// our own: the rule for watched folders, both menu kinds, caching, and
// extensions that fail, hang or are missing. The last tests run the real
// Fernwatch on a private bus.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "file_manager_hosts/host/extension_bus_gdbus.h"
#include "file_manager_hosts/host/extension_host.h"
#include "file_manager_hosts/host/registration_watch.h"
#include "tests/support/extension_world.h"
#include "tests/support/session_bus.h"

using namespace fm_host;
using namespace test_support;
using std::chrono::milliseconds;

namespace {

// A file as our small file manager shows it.
struct TestFile : FileItem {
  std::optional<std::string> path_, parent_;
  TestFile(std::optional<std::string> path, std::optional<std::string> parent)
      : path_(std::move(path)), parent_(std::move(parent)) {}
  std::optional<std::string> path() const override { return path_; }
  std::optional<std::string> parentPath() const override { return parent_; }
};

// Extensions played by a script: each answers at once, fails, or holds its
// replies until released.
class ScriptedBus : public ExtensionBus {
 public:
  struct Extension {
    std::vector<std::string> watched;
    std::vector<ExtensionItem> items;
    std::string error;  // answers every call with this error when set
    bool holding = false;
    std::optional<ChooseFailure> openFailure;  // what choosing gives when it reaches it
  };
  std::map<std::string, Extension> extensions;
  std::vector<std::string> watchedCalls;
  std::vector<MenuQuestion> menuCalls;
  std::vector<MenuEntry> choices;
  /// Requests that would have waited out their budget: calls they wait
  /// for were still unanswered after every reply there was had come.
  int budgetsSpent = 0;

  void watchedDirectories(const std::string& name, Reply<std::vector<std::string>> reply) override {
    watchedCalls.push_back(name);
    const Extension& extension = extensions.at(name);
    queue(name, [reply, extension] {
      if (!extension.error.empty()) return reply(common::Problem{extension.error});
      reply(extension.watched);
    });
  }
  void menu(const MenuQuestion& question, Reply<std::vector<ExtensionItem>> reply) override {
    menuCalls.push_back(question);
    const Extension& extension = extensions.at(question.extension);
    queue(question.extension, [reply, extension] {
      if (!extension.error.empty()) return reply(common::Problem{extension.error});
      reply(extension.items);
    });
  }
  void choose(const MenuEntry& entry, Done done) override {
    choices.push_back(entry);
    std::string error = extensions.count(entry.question.extension)
                            ? extensions.at(entry.question.extension).error
                            : "The name was not provided";
    if (error.empty()) return done(extensions.at(entry.question.extension).openFailure);
    done(ChooseFailure{common::open_failure::Reason::extensionUnreachable, error, ""});
  }
  void pump(Clock::time_point, const std::function<bool()>& settled) override {
    for (auto it = replies_.begin(); it != replies_.end();) {
      if (extensions.at(it->first).holding) {
        ++it;
        continue;
      }
      auto deliver = std::move(it->second);
      it = replies_.erase(it);
      deliver();
    }
    if (!settled()) ++budgetsSpent;
  }
  /// Lets the held replies of `name` through, answered with `error` when given.
  void release(const std::string& name, const std::string& error = "") {
    extensions.at(name).holding = false;
    if (!error.empty()) extensions.at(name).error = error;
  }

 private:
  void queue(const std::string& name, std::function<void()> deliver) {
    replies_.emplace_back(name, std::move(deliver));
  }
  std::deque<std::pair<std::string, std::function<void()>>> replies_;
};

struct World {
  ScriptedBus bus;
  std::vector<std::string> lines;
  std::vector<std::string> notices;
  Registrations registered;  // bus name -> stamp
  HostSettings settings;
  std::unique_ptr<ExtensionHost> host;

  explicit World(HostSettings chosen = {}) : settings(chosen) { restart(); }
  void restart() {
    host = std::make_unique<ExtensionHost>(
        bus, [this] { return registered; },
        [this](const std::string& line) { lines.push_back(line); }, settings,
        [this](const common::open_failure::ClientFace& client,
               const common::open_failure::Message& message) {
          notices.push_back(client.name + " | " + client.icon + " | " + client.desktopEntry +
                            " | " + message.summary + " | " + message.body);
        },
        [](const std::string& name) {
          return common::open_failure::ClientFace{"Client of " + name, "/icons/" + name + ".png",
                                                  name + ".client"};
        });
  }
  void add(const std::string& name, std::vector<std::string> watched, std::string title) {
    registered[name] = "1";
    bus.extensions[name] = {
        std::move(watched), {{std::move(title), "terminal.fill"}}, "", false, std::nullopt};
  }
  std::vector<std::string> background(const std::string& folder) {
    return titles(host->backgroundMenu(TestFile(folder, "/")));
  }
  static std::vector<std::string> titles(const std::vector<MenuEntry>& entries) {
    std::vector<std::string> result;
    for (const auto& entry : entries) result.push_back(entry.item.title);
    return result;
  }
};

}  // namespace

TEST(NautilusHost, AFolderCountsWhenItOrAParentIsWatched) {
  struct Case {
    const char* folder;
    std::vector<std::string> watched;
    bool inside;
  } cases[] = {
      {"/home/u", {"/home/u"}, true},
      {"/home/u/a/b", {"/home/u"}, true},
      {"/home/u/a/b", {"/home/u/"}, true},
      {"/home/uu", {"/home/u"}, false},
      {"/home", {"/home/u"}, false},
      {"/tmp/x", {"/home/u", "/tmp"}, true},
      {"/anything", {"/"}, true},
      {"/", {"/"}, true},
      {"/", {"/home"}, false},
      {"/data", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(isInWatchedSet(c.folder, c.watched), c.inside);
  }
}

TEST(NautilusHost, OnlyMarkedActivationFilesAreExtensions) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> busName;
  } cases[] = {
      {"ours", "[D-BUS Service]\nName=a.b.FinderSync\nExec=x --serve\nX-Zephrane-FinderSync=true\n",
       "a.b.FinderSync"},
      {"spaces and CRLF", "[D-BUS Service]\r\nName = a.b \r\nX-Zephrane-FinderSync = true\r\n",
       "a.b"},
      {"unmarked", "[D-BUS Service]\nName=org.gtk.vfs.Daemon\nExec=x\n", std::nullopt},
      {"marked false", "[D-BUS Service]\nName=a.b\nX-Zephrane-FinderSync=false\n", std::nullopt},
      {"marker in another group",
       "[D-BUS Service]\nName=a.b\n[Other]\nX-Zephrane-FinderSync=true\n", std::nullopt},
      {"no name", "[D-BUS Service]\nX-Zephrane-FinderSync=true\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(markedServiceName(c.text), c.busName);
  }
  TempDir folder;
  writeFile(folder / "b.service", "[D-BUS Service]\nName=z.b\nX-Zephrane-FinderSync=true\n");
  writeFile(folder / "a.service", "[D-BUS Service]\nName=z.a\nX-Zephrane-FinderSync=true\n");
  writeFile(folder / "c.service", "[D-BUS Service]\nName=org.other\n");
  writeFile(folder / "d.txt", "[D-BUS Service]\nName=z.d\nX-Zephrane-FinderSync=true\n");
  std::vector<std::string> lines;
  auto log = [&](const std::string& line) { lines.push_back(line); };
  EXPECT_EQ(namesOf(ActivationFolder(folder.path(), log).scan()),
            (std::vector<std::string>{"z.a", "z.b"}));
  EXPECT_EQ(namesOf(ActivationFolder(folder / "missing", log).scan()), std::vector<std::string>{});
  EXPECT_TRUE(lines.empty());
}

TEST(NautilusHost, TheValuesOfAnActivationFileAreUnescapedAsTheRegistrationWroteThem) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> busName;
  } cases[] = {
      {"escaped blank", "[D-BUS Service]\nName=\\sa.b\nX-Zephrane-FinderSync=true\n", " a.b"},
      {"escaped marker", "[D-BUS Service]\nName=a.b\nX-Zephrane-FinderSync=tru\\e\n", std::nullopt},
      {"first group only",
       "[D-BUS Service]\nName=a.b\n[Other]\n[D-BUS Service]\nX-Zephrane-FinderSync=true\n",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(markedServiceName(c.text), c.busName);
  }
}

TEST(NautilusHost, AnActivationFileRunsTheFirstWordOfItsExecUnquoted) {
  struct Case {
    const char* name;
    std::string exec;  // the line, "" for none
    std::optional<std::string> executable;
  } cases[] = {
      {"as written", "Exec=\"/a b/Fernwatch\" --serve", "/a b/Fernwatch"},
      {"escapes in quotes", R"(Exec="/a\\"b\\\\c\\$d\\`e" --serve)", R"(/a"b\c$d`e)"},
      {"single quotes", "Exec='/a \"b/F' --serve", "/a \"b/F"},
      {"bare", "Exec=/bin/F --serve", "/bin/F"},
      {"key-file escape", "Exec=\\s/bin/F", "/bin/F"},
      {"open quote", "Exec=\"/a/F --serve", std::nullopt},
      {"empty", "Exec=", std::nullopt},
      {"none", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(activationExecutable("[D-BUS Service]\nName=a.b\n" + c.exec + "\n"), c.executable);
  }
}

// The stamp of a registration as the host sees it also changes with the
// extension's executable and its bundle's Info.plist, which its process
// reads its configuration from; nothing else in the bundle counts.
TEST(NautilusHost, AnExtensionsStampFollowsItsExecutableAndInfoPlist) {
  TempDir root;
  std::string bundle = root / "A b.app/Contents/PlugIns/FinderSync.appex";
  std::string executable = bundle + "/Contents/MacOS/Fernwatch";
  writeFile(executable, "1");
  writeFile(bundle + "/Contents/Info.plist", "1");
  std::string folder = root / "services";
  writeFile(folder + "/a.b.service", "[D-BUS Service]\nName=a.b\nExec=\"" + executable +
                                         "\" --serve\nX-Zephrane-FinderSync=true\n");
  ActivationFolder activation(folder, [](const std::string&) {});
  activation.scan();
  struct Case {
    const char* name;
    std::function<void()> change;
    bool changed;
  } cases[] = {
      {"nothing", [] {}, false},
      {"another file of the bundle", [&] { writeFile(bundle + "/Contents/Other", "2"); }, false},
      {"the Info.plist rewritten",
       [&] {
         writeFile(bundle + "/Contents/Info.plist.new", "2");
         std::filesystem::rename(bundle + "/Contents/Info.plist.new",
                                 bundle + "/Contents/Info.plist");
       },
       true},
      {"the executable replaced",
       [&] {
         writeFile(executable + ".new", "2");
         std::filesystem::rename(executable + ".new", executable);
       },
       true},
      {"the Info.plist removed", [&] { std::filesystem::remove(bundle + "/Contents/Info.plist"); },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Registrations before = activation.current();
    c.change();
    EXPECT_EQ(changedRegistrations(before, activation.current()).size(), c.changed ? 1u : 0u);
  }
}

TEST(NautilusHost, OnlyAnExtensionsOwnActivationFilesChangeItsRegistration) {
  struct Case {
    const char* name;
    Registrations before, after;
    std::vector<std::string> changed;
  } cases[] = {
      {"same", {{"a", "1"}, {"b", "2"}}, {{"a", "1"}, {"b", "2"}}, {}},
      {"one rewritten", {{"a", "1"}, {"b", "2"}}, {{"a", "1"}, {"b", "3"}}, {"b"}},
      {"one added", {{"b", "2"}}, {{"a", "1"}, {"b", "2"}}, {"a"}},
      {"one removed", {{"a", "1"}, {"b", "2"}}, {{"b", "2"}}, {"a"}},
      {"all gone", {{"a", "1"}, {"b", "2"}}, {}, {"a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(changedRegistrations(c.before, c.after), c.changed);
  }

  // On disk: files of other services come and go; a rewrite of the
  // extension's own file is a change.
  TempDir folder;
  std::string own = folder / "a.b.service";
  writeFile(own, "[D-BUS Service]\nName=a.b\nX-Zephrane-FinderSync=true\n");
  ActivationFolder activation(folder.path(), [](const std::string&) {});
  Registrations first = activation.scan();
  writeFile(folder / "other.service", "[D-BUS Service]\nName=org.other\n");
  writeFile(folder / "a.b.service.tmp", "partial");
  Registrations second = activation.scan();
  EXPECT_EQ(changedRegistrations(first, second), std::vector<std::string>{});
  std::filesystem::remove(folder / "other.service");
  writeFile(own + ".new", "[D-BUS Service]\nName=a.b\nX-Zephrane-FinderSync=true\n");
  std::filesystem::rename(own + ".new", own);
  EXPECT_EQ(changedRegistrations(second, activation.scan()), std::vector<std::string>{"a.b"});
}

TEST(NautilusHost, ARefusedActivationFileIsPassedOverWithOneLineUntilItChanges) {
  TempDir folder;
  writeFile(folder / "a.service", "[D-BUS Service]\nName=z.a\nX-Zephrane-FinderSync=true\n");
  std::string fifo = folder / "fifo.service";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::filesystem::create_directory(folder / "folder.service");
  std::vector<std::string> lines;
  ActivationFolder activation(folder.path(),
                              [&](const std::string& line) { lines.push_back(line); });
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(namesOf(activation.scan()), std::vector<std::string>{"z.a"});
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "passed over " + fifo + ": Not a regular file",
                       "passed over " + (folder / "folder.service") + ": Is a directory"}));
  // Made a regular file, it is read; refused again, it is logged again.
  std::filesystem::remove(fifo);
  writeFile(fifo, "[D-BUS Service]\nName=z.f\nX-Zephrane-FinderSync=true\n");
  EXPECT_EQ(namesOf(activation.scan()), (std::vector<std::string>{"z.a", "z.f"}));
  std::filesystem::remove(fifo);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_EQ(namesOf(activation.scan()), std::vector<std::string>{"z.a"});
  EXPECT_EQ(lines.size(), 3u);
}

TEST(NautilusHost, EachExtensionShowsItsMenuOnlyInsideItsWatchedSet) {
  World world;
  world.add("a.One", {"/home/u"}, "Open Folder in One");
  world.add("a.Two", {"/data", "/home/u/shared"}, "Open Folder in Two");
  struct Case {
    const char* folder;
    std::vector<std::string> titles;
  } cases[] = {
      {"/home/u", {"Open Folder in One"}},
      {"/home/u/shared/x", {"Open Folder in One", "Open Folder in Two"}},
      {"/data", {"Open Folder in Two"}},
      {"/datax", {}},
      {"/etc", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(world.background(c.folder), c.titles);
  }
}

TEST(NautilusHost, BackgroundItemAndToolbarMenusAskForTheirKindTargetAndSelection) {
  World world;
  world.add("a.One", {"/w"}, "Open in One");
  TestFile folder("/w/f", "/w");
  TestFile a("/w/f/a", "/w/f"), b("/w/f/b", "/w/f");
  auto background = world.host->backgroundMenu(folder);
  ASSERT_EQ(background.size(), 1u);
  EXPECT_EQ(background[0].question, (MenuQuestion{"a.One", 1, "/w/f", {}}));
  auto items = world.host->itemsMenu({&a, &b});
  ASSERT_EQ(items.size(), 1u);
  // The items' menu aims at the folder the window shows, not at the clicked item.
  EXPECT_EQ(items[0].question, (MenuQuestion{"a.One", 0, "/w/f", {"/w/f/a", "/w/f/b"}}));
  auto toolbar = world.host->toolbarMenu(folder);
  ASSERT_EQ(toolbar.size(), 1u);
  EXPECT_EQ(toolbar[0].question, (MenuQuestion{"a.One", 3, "/w/f", {}}));
  EXPECT_EQ(world.bus.menuCalls.size(), 3u);

  world.host->choose(items[0]);
  ASSERT_EQ(world.bus.choices.size(), 1u);
  EXPECT_EQ(world.bus.choices[0].question, items[0].question);
  EXPECT_EQ(world.bus.choices[0].index, 0u);

  // Locations off the local disk get no entry and cause no call.
  TestFile remote(std::nullopt, std::nullopt), orphan("/w/x", std::nullopt);
  EXPECT_TRUE(world.host->backgroundMenu(remote).empty());
  EXPECT_TRUE(world.host->toolbarMenu(remote).empty());
  EXPECT_TRUE(world.host->itemsMenu({&orphan}).empty());
  EXPECT_TRUE(world.host->itemsMenu({&a, &remote}).empty());
  EXPECT_TRUE(world.host->itemsMenu({}).empty());
  EXPECT_EQ(world.bus.menuCalls.size(), 3u);
}

// The menus come from the fixed configuration: asked once, for every kind at
// once, they serve any folder, selection and kind, so that a selection change
// asks no extension.
TEST(NautilusHost, AnswersServeEveryFolderSelectionAndKindUntilTheyChange) {
  struct Case {
    const char* name;
    bool keepAnswers;
    size_t watchedCalls, menuCalls;
  } cases[] = {
      {"kept", true, 1, 3},
      {"asked each time", false, 7, 21},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostSettings settings;
    settings.keepAnswers = c.keepAnswers;
    World world(settings);
    world.add("a.One", {"/w"}, "Open in One");
    TestFile folder("/w", "/"), sub("/w/sub", "/w"), a("/w/a", "/w"), b("/w/b", "/w");
    std::vector<std::function<size_t()>> requests{
        [&] { return world.host->backgroundMenu(folder).size(); },
        [&] { return world.host->itemsMenu({&a}).size(); },
        [&] { return world.host->itemsMenu({&b}).size(); },
        [&] {
          return world.host->itemsMenu({&a, &b}).size();
        },
        [&] { return world.host->backgroundMenu(sub).size(); },
        [&] { return world.host->toolbarMenu(sub).size(); },
    };
    EXPECT_EQ(requests.front()(), 1u);
    EXPECT_EQ(world.bus.menuCalls.size(), 3u) << "every kind is asked for at the first request";
    for (const auto& request : requests) EXPECT_EQ(request(), 1u);
    EXPECT_EQ(world.bus.watchedCalls.size(), c.watchedCalls);
    EXPECT_EQ(world.bus.menuCalls.size(), c.menuCalls);
  }
}

// What the extension's answers are computed from changes (its stamp), or
// its process ends after such a change: the next request asks it again, and
// shows its new menu. Its process ending otherwise asks nothing.
TEST(NautilusHost, AnswersAreAskedAgainOnceTheirStampChanges) {
  struct Case {
    const char* name;
    std::vector<std::string> steps;  // "stamp", "ended", "registration", "request"
    size_t rounds;                   // the times the extension was asked
  } cases[] = {
      {"nothing changes", {"request", "request"}, 1},
      {"the process ends", {"request", "ended", "request"}, 1},
      {"the stamp changes", {"request", "stamp", "request", "request"}, 2},
      {"the stamp changes, then the process that answered ends",
       {"request", "stamp", "request", "ended", "request", "ended", "request"},
       3},
      {"the registration changes, then the process ends",
       {"request", "registration", "request", "ended", "request"},
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    world.add("a.One", {"/w"}, "Open Folder in One");
    std::vector<std::string> shown;
    for (const auto& step : c.steps) {
      if (step == "stamp") world.registered["a.One"] += "+";
      if (step == "ended") world.host->extensionEnded("a.One");
      if (step == "registration") world.host->registrationsChanged({"a.One"});
      if (step == "stamp" || step == "registration") {
        world.bus.extensions["a.One"].items = {{"Open Folder in Renamed", ""}};
      }
      if (step == "request") shown = world.background("/w");
    }
    EXPECT_EQ(world.bus.watchedCalls.size(), c.rounds);
    EXPECT_EQ(world.bus.menuCalls.size(), 3 * c.rounds);
    EXPECT_EQ(shown, std::vector<std::string>{c.rounds == 1 ? "Open Folder in One"
                                                            : "Open Folder in Renamed"});
  }
}

// Replies asked for before the stamp changed, arriving after, are the old
// configuration's (here the errors of its process, which ended): they are
// dropped, and the new answers are shown.
TEST(NautilusHost, RepliesAskedForBeforeAChangeAreDropped) {
  World world;
  world.add("a.One", {"/w"}, "Open Folder in One");
  world.bus.extensions["a.One"].holding = true;
  world.bus.extensions["a.One"].error = "The connection is closed";
  EXPECT_TRUE(world.background("/w").empty());
  world.bus.extensions["a.One"].error.clear();
  world.bus.extensions["a.One"].items = {{"Open Folder in Renamed", ""}};
  world.registered["a.One"] += "+";
  world.background("/w");
  world.bus.release("a.One");
  EXPECT_EQ(world.background("/w"), std::vector<std::string>{"Open Folder in Renamed"});
  EXPECT_EQ(world.bus.watchedCalls.size(), 2u);
  EXPECT_TRUE(world.lines.empty()) << testing::PrintToString(world.lines);
}

TEST(NautilusHost, AFailingExtensionShowsNothingAndIsLoggedOncePerChange) {
  HostSettings settings;
  settings.keepAnswers = false;
  World world(settings);
  world.add("a.Bad", {"/w"}, "Open Folder in Bad");
  world.add("a.Good", {"/w"}, "Open Folder in Good");
  world.bus.extensions["a.Bad"].error = "The name a.Bad was not provided by any .service files";

  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(world.background("/w"), std::vector<std::string>{"Open Folder in Good"});
  }
  EXPECT_EQ(world.lines, std::vector<std::string>{
                             "a.Bad gave no watched directories and is left alone for 30 s: The "
                             "name a.Bad was not provided by any .service files"});
  EXPECT_EQ(std::count(world.bus.watchedCalls.begin(), world.bus.watchedCalls.end(), "a.Bad"), 1);

  // Once the pause is over it is asked again, and its return is logged.
  world.settings.retryAfter = milliseconds(0);
  world.restart();
  world.lines.clear();
  world.bus.extensions["a.Bad"].error = "still broken";
  world.background("/w");
  EXPECT_EQ(world.lines.size(), 1u);
  world.bus.extensions["a.Bad"].error.clear();
  EXPECT_EQ(world.background("/w"),
            (std::vector<std::string>{"Open Folder in Bad", "Open Folder in Good"}));
  EXPECT_EQ(world.lines.back(), "a.Bad answers again");
  EXPECT_EQ(world.lines.size(), 2u);
}

TEST(NautilusHost, ALateAnswerIsNotWaitedForButServesTheNextRequest) {
  World world;
  world.add("a.Slow", {"/w"}, "Open Folder in Slow");
  world.add("a.Fast", {"/w"}, "Open Folder in Fast");
  world.bus.extensions["a.Slow"].holding = true;
  EXPECT_EQ(world.background("/w"), std::vector<std::string>{"Open Folder in Fast"});
  EXPECT_EQ(world.background("/w"), std::vector<std::string>{"Open Folder in Fast"});
  // While its first answer is on its way, it is not asked again.
  EXPECT_EQ(std::count(world.bus.watchedCalls.begin(), world.bus.watchedCalls.end(), "a.Slow"), 1);
  world.bus.release("a.Slow");
  EXPECT_EQ(world.background("/w"),
            (std::vector<std::string>{"Open Folder in Fast", "Open Folder in Slow"}));
  EXPECT_TRUE(world.lines.empty());
}

TEST(NautilusHost, AnswersThatCameLateAreTakenInWithoutARequest) {
  World world;
  world.add("a.Slow", {"/w"}, "Open Folder in Slow");
  world.bus.extensions["a.Slow"].holding = true;
  EXPECT_TRUE(world.background("/w").empty());
  EXPECT_TRUE(world.host->awaitingAnswers());
  EXPECT_FALSE(world.host->collectAnswers()) << "nothing came yet";
  world.bus.release("a.Slow");
  EXPECT_TRUE(world.host->collectAnswers());
  EXPECT_FALSE(world.host->awaitingAnswers());
  EXPECT_FALSE(world.host->collectAnswers());
}

TEST(NautilusHost, ChangedRegistrationsAreAskedAfreshFailuresForgotten) {
  World world;
  world.add("a.Ext", {"/w"}, "Open Folder in Ext");
  world.add("a.Other", {"/w"}, "Open Folder in Other");
  world.bus.extensions["a.Ext"].error = "not activatable";
  EXPECT_EQ(world.background("/w"), std::vector<std::string>{"Open Folder in Other"});
  world.bus.extensions["a.Ext"].error.clear();
  // Left alone after its failure, until its own registration changes.
  EXPECT_EQ(world.background("/w"), std::vector<std::string>{"Open Folder in Other"});
  world.host->registrationsChanged({"a.Other"});
  EXPECT_EQ(world.background("/w"), std::vector<std::string>{"Open Folder in Other"});
  EXPECT_EQ(std::count(world.bus.watchedCalls.begin(), world.bus.watchedCalls.end(), "a.Ext"), 1);
  world.host->registrationsChanged({"a.Ext"});
  EXPECT_EQ(world.background("/w"),
            (std::vector<std::string>{"Open Folder in Ext", "Open Folder in Other"}));
  // A new menu replaces the cached one at once.
  world.bus.extensions["a.Ext"].items = {{"Open Folder in Renamed", ""}};
  world.host->registrationsChanged({"a.Ext"});
  EXPECT_EQ(world.background("/w"),
            (std::vector<std::string>{"Open Folder in Renamed", "Open Folder in Other"}));
}

TEST(NautilusHost, ARequestWaitsOnlyForTheCallsItMade) {
  World world;
  world.add("a.Slow", {"/w"}, "Open Folder in Slow");
  world.bus.extensions["a.Slow"].holding = true;
  EXPECT_TRUE(world.background("/w").empty());
  EXPECT_EQ(world.bus.budgetsSpent, 1);
  // The call still on its way had its wait: the next requests cost nothing.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(world.background("/w").empty());
  EXPECT_EQ(world.bus.budgetsSpent, 1);
  // Its answers came: a request in another folder asks nothing.
  world.bus.release("a.Slow");
  EXPECT_EQ(world.background("/w").size(), 1u);
  world.bus.extensions["a.Slow"].holding = true;
  size_t calls = world.bus.menuCalls.size();
  EXPECT_EQ(world.background("/w/sub").size(), 1u);
  EXPECT_EQ(world.bus.budgetsSpent, 1);
  EXPECT_EQ(world.bus.menuCalls.size(), calls);
}

TEST(NautilusHost, AChoiceThatCameToNothingTellsTheUserInWordsUnderTheClient) {
  using common::open_failure::Reason;
  const std::string client = "Client of a.Ext | /icons/a.Ext.png | a.Ext.client | ";
  struct Case {
    std::string name;
    std::string error;  // what reaching the extension gives; "" when it is reached
    std::optional<ChooseFailure> opened;  // how the open it made went
    std::vector<std::string> lines, notices;
  } cases[] = {
      {"opened", "", std::nullopt, {}, {}},
      {"not reached",
       "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: The name a.Ext was not provided by "
       "any .service files",
       std::nullopt,
       {"a.Ext could not run its menu action: GDBus.Error:org.freedesktop.DBus.Error."
        "ServiceUnknown: The name a.Ext was not provided by any .service files"},
       {client + "Could not open \u201cWork\u201d | Client of a.Ext could not open "
                 "\u201cWork\u201d: its Finder extension could not be reached. Run bundle-register "
                 "again."}},
      {"no handler",
       "",
       ChooseFailure{Reason::noHandler, "fwtest", "fwtest"},
       {},
       {client + "Could not open \u201cWork\u201d | Client of a.Ext could not open "
                 "\u201cWork\u201d: no application handles fwtest: links. Run bundle-register "
                 "again."}},
      {"handler failed",
       "",
       ChooseFailure{Reason::handlerFailed, "fwtest", "fwtest"},
       {},
       {client + "Could not open \u201cWork\u201d | Client of a.Ext could not open "
                 "\u201cWork\u201d: the application for fwtest: links could not be started. Run "
                 "bundle-register again."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    world.add("a.Ext", {"/w"}, "Open Folder in Ext");
    auto entries = world.host->backgroundMenu(TestFile("/w/Work", "/w"));
    ASSERT_EQ(entries.size(), 1u);
    world.bus.extensions["a.Ext"].error = c.error;
    world.bus.extensions["a.Ext"].openFailure = c.opened;
    world.host->choose(entries[0]);
    EXPECT_EQ(world.lines, c.lines);
    EXPECT_EQ(world.notices, c.notices);
  }
}

TEST(NautilusHost, AnEntryKeepsTheClientItWasMadeFor) {
  World world;
  world.add("a.Ext", {"/w"}, "Open Folder in Ext");
  auto entries = world.host->backgroundMenu(TestFile("/w", "/"));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].face, (common::open_failure::ClientFace{
                                 "Client of a.Ext", "/icons/a.Ext.png", "a.Ext.client"}));
}

namespace {

// The real Fernwatch, registered and activatable on a private bus; the host
// talks to it through the real bus client.
struct RealExtensions {
  ExtensionWorld world{extensionInfo("Sample", {"fwtest"}, "com.example.sample.FinderSync")};
  std::string services = world.dataHome + "/dbus-1/services";
  PrivateSessionBus bus;
  GDBusConnection* connection;
  std::vector<std::string> lines;
  std::vector<std::string> notices;  // the bodies of what the user was told
  std::unique_ptr<GDBusExtensionBus> calls;
  std::unique_ptr<ExtensionHost> host;

  RealExtensions() : bus((prepare(), services), world.environment()), connection(bus.connect()) {
    calls = std::make_unique<GDBusExtensionBus>(connection, milliseconds(1500));
    host = std::make_unique<ExtensionHost>(
        *calls,
        [this] { return namesOf(ActivationFolder(services, [](const std::string&) {}).scan()); },
        [this](const std::string& line) { lines.push_back(line); }, HostSettings{},
        [this](const common::open_failure::ClientFace&, const common::open_failure::Message& m) {
          notices.push_back(m.body);
        });
  }
  ~RealExtensions() {
    host.reset();
    calls.reset();
    g_object_unref(connection);
  }
  void prepare() {
    world.registerHandler("fwtest", "fwtest-handler");
    world.writeActivationFile(services);
  }
  pid_t owner(const std::string& name) const {
    return test_support::busNameOwner(connection, name).value_or(0);
  }
  // Asks until the entries come: the first ask may be spent starting the process.
  std::vector<MenuEntry> background(const std::string& folder) {
    std::vector<MenuEntry> entries;
    eventually([&] {
      entries = host->backgroundMenu(TestFile(folder, "/"));
      return !entries.empty();
    });
    return entries;
  }
};

}  // namespace

TEST(NautilusHostOnTheBus, TheRealExtensionsEntryOpensTheFolder) {
  RealExtensions real;
  std::string folder = real.world.home + "/Work";
  makeDirectories(folder);
  auto entries = real.background(folder);
  ASSERT_EQ(entries.size(), 1u) << real.bus.errSoFar();
  EXPECT_EQ(entries[0].item, (ExtensionItem{"Open Folder in Sample", "terminal.fill"}));
  TestFile a(folder + "/a", folder);
  auto items = real.host->itemsMenu({&a});
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].item.title, "Open in Sample");

  real.host->choose(items[0]);
  ASSERT_TRUE(eventually([&] {
    g_main_context_iteration(nullptr, FALSE);
    return real.world.handlerRuns().size() == 1;
  }));
  EXPECT_EQ(real.world.handlerRuns()[0],
            std::vector<std::string>{expectedOpenURL("fwtest", folder)});
  EXPECT_TRUE(real.lines.empty());
}

// Choices made faster than the extension's opens complete: those it refuses
// tell the user to try again, not to register the bundle again.
TEST(NautilusHostOnTheBus, AChoiceTheBusyExtensionRefusesAsksTheUserToTryAgain) {
  RealExtensions real;
  std::string folder = real.world.home + "/Work";
  makeDirectories(folder);
  auto entries = real.background(folder);
  ASSERT_EQ(entries.size(), 1u) << real.bus.errSoFar();
  constexpr size_t kChoices = 48;
  for (size_t i = 0; i < kChoices; ++i) real.host->choose(entries[0]);
  // Every choice ends in an open or a notice.
  ASSERT_TRUE(eventually(
      [&] {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        return real.world.handlerRuns().size() + real.notices.size() == kChoices;
      },
      std::chrono::seconds(60)))
      << real.world.handlerRuns().size() << " opened, " << real.notices.size() << " told";
  ASSERT_GT(real.notices.size(), 0u) << "no choice was refused";
  for (const std::string& body : real.notices) {
    EXPECT_EQ(body,
              "com.example.sample.FinderSync could not open \u201cWork\u201d: its Finder "
              "extension is busy with other opens. Try again in a moment.");
  }
  EXPECT_TRUE(real.lines.empty());
}

TEST(NautilusHostOnTheBus, AHungExtensionShowsNothingFreezesNothingAndIsLoggedOnce) {
  RealExtensions real;
  ASSERT_EQ(real.background(real.world.home).size(), 1u);
  pid_t extension = real.owner("com.example.sample.FinderSync");
  ASSERT_GT(extension, 0);
  ASSERT_EQ(kill(extension, SIGSTOP), 0);
  // A fresh host has nothing cached: every request waits at most its budget.
  real.host = std::make_unique<ExtensionHost>(
      *real.calls,
      [&] { return namesOf(ActivationFolder(real.services, [](const std::string&) {}).scan()); },
      [&](const std::string& line) { real.lines.push_back(line); });
  EXPECT_TRUE(real.host->backgroundMenu(TestFile(real.world.home, "/")).empty());
  // Once the call's own time is up, the failure is logged, once.
  EXPECT_TRUE(eventually([&] {
    real.host->backgroundMenu(TestFile(real.world.home, "/"));
    return !real.lines.empty();
  }));
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(real.host->backgroundMenu(TestFile(real.world.home, "/")).empty());
  }
  ASSERT_EQ(real.lines.size(), 1u);
  EXPECT_EQ(real.lines[0].rfind("com.example.sample.FinderSync gave no watched directories", 0), 0u)
      << real.lines[0];
  kill(extension, SIGCONT);
}

TEST(NautilusHostOnTheBus, AMissingExtensionShowsNothingAndIsLoggedOnce) {
  RealExtensions real;
  writeFile(real.services + "/com.example.gone.FinderSync.service",
            "[D-BUS Service]\nName=com.example.gone.FinderSync\nExec=/nonexistent/Fernwatch "
            "--serve\nX-Zephrane-FinderSync=true\n");
  // A file whose name no bus would take must not get as far as the bus client.
  writeFile(real.services + "/bad.service",
            "[D-BUS Service]\nName=com..bad\nExec=/bin/true\nX-Zephrane-FinderSync=true\n");
  auto entries = real.background(real.world.home);
  // The registered one still shows; the missing ones do not.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].question.extension, "com.example.sample.FinderSync");
  for (int i = 0; i < 3; ++i) real.host->backgroundMenu(TestFile(real.world.home, "/"));
  ASSERT_EQ(real.lines.size(), 2u) << testing::PrintToString(real.lines);
  EXPECT_EQ(real.lines[0],
            "com..bad gave no watched directories and is left alone for 30 s: \"com..bad\" is "
            "not a bus name");
  EXPECT_EQ(real.lines[1].rfind("com.example.gone.FinderSync gave no watched directories", 0), 0u)
      << real.lines[1];
}

namespace {

// The address space this process holds now, from the kernel's account.
size_t addressSpaceNow() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

// Runs `body` in a child process whose address space may grow by at most
// `headroom`, for at most `timeout`: what it gave, or none when it did not
// end well in time (it is then ended). A reader that takes an endless file
// whole thus fails, instead of taking the machine's memory.
std::optional<std::string> inCappedChild(const std::function<std::string()>& body, size_t headroom,
                                         std::chrono::seconds timeout) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    rlim_t cap = addressSpaceNow() + headroom;
    rlimit limit{cap, cap};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    // Nothing may leave the child but through _exit: not even an exception
    // into the test, which would go on in two processes.
    std::string out;
    try {
      out = body();
    } catch (...) {
      _exit(4);
    }
    for (size_t sent = 0; sent < out.size();) {
      ssize_t n = write(fds[1], out.data() + sent, out.size() - sent);
      if (n <= 0) _exit(3);
      sent += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  bool ended = false;
  while (!ended) {
    auto left =
        std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd readable{fds[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) ended = n == 0;
    if (n < 0 && errno != EINTR) break;
    if (n > 0) out.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (!ended) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

}  // namespace

// A FIFO, a link to /dev/zero and a sparse file far over any activation
// file's size, among the activation files: the scan ends, each is passed
// over with one line, and the registered extension still shows. The scan
// runs in a child with an address-space cap and a time limit, so that a
// reader that blocks on the FIFO or reads /dev/zero whole fails the test.
TEST(NautilusHostOnTheBus, FilesThatAreNoActivationFilesArePassedOverWithOneLineEach) {
  RealExtensions real;
  // The host's folder holds the hostile files; the bus reads its own.
  std::string folder = real.world.root / "activation";
  makeDirectories(folder);
  const std::string service = "com.example.sample.FinderSync.service";
  std::filesystem::copy_file(real.services + "/" + service, folder + "/" + service);
  ASSERT_EQ(mkfifo((folder + "/fifo.service").c_str(), 0644), 0);
  std::filesystem::create_symlink("/dev/zero", folder + "/zero.service");
  writeFile(folder + "/big.service", "[D-BUS Service]\n");
  std::filesystem::resize_file(folder + "/big.service", (size_t{3} << 30) / 2);

  auto scanned = inCappedChild(
      [&] {
        std::string out;
        ActivationFolder activation(folder,
                                    [&](const std::string& line) { out += "L " + line + "\n"; });
        for (const auto& name : namesOf(activation.scan())) out += "N " + name + "\n";
        return out;
      },
      size_t{256} << 20, std::chrono::seconds(20));
  ASSERT_TRUE(scanned) << "the scan did not end well: it blocked, or outgrew its address space";
  std::vector<std::string> lines, names;
  for (const auto& line : linesOf(*scanned)) {
    (line.rfind("L ", 0) == 0 ? lines : names).push_back(line.substr(2));
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "passed over " + folder + "/big.service: File too large",
                       "passed over " + folder + "/fifo.service: Not a regular file",
                       "passed over " + folder + "/zero.service: Not a regular file"}));
  ASSERT_EQ(names, std::vector<std::string>{"com.example.sample.FinderSync"});

  real.host = std::make_unique<ExtensionHost>(
      *real.calls, [&] { return names; },
      [&](const std::string& line) { real.lines.push_back(line); });
  auto entries = real.background(real.world.home);
  ASSERT_EQ(entries.size(), 1u) << real.bus.errSoFar();
  EXPECT_EQ(entries[0].item.title, "Open Folder in Sample");
  EXPECT_TRUE(real.lines.empty()) << testing::PrintToString(real.lines);
}

// 500 events in the folder of activation files (other services' files made
// and removed), with one registered extension that never answers and the
// file manager asking its menus along the way: the extension is asked once
// (its watched set and its menus together),
// its failure logged once, and the folder scanned at most once a second.
TEST(NautilusHostOnTheBus, AStormOfFolderEventsAsksAnUnansweringExtensionOnce) {
  PrivateSessionBus bus;
  const std::string name = "com.example.silent.FinderSync";
  SilentExtension silent(bus.address(), name);
  TempDir folder;
  writeFile(folder / (name + ".service"), SilentExtension::activationFile(name));
  GDBusConnection* connection = bus.connect();
  std::vector<std::string> lines;
  auto log = [&](const std::string& line) { lines.push_back(line); };
  unsigned scans = 0;
  double seconds = 0;
  {
    // The call's own time is short, so that it fails during the storm.
    GDBusExtensionBus calls(connection, milliseconds(500));
    std::unique_ptr<ExtensionHost> host;
    TestFile shown("/w", "/");
    // As a file manager: told that its menus changed, it asks for them.
    RegistrationWatch watch({folder.path()}, log, [&](const std::vector<std::string>& changed) {
      host->registrationsChanged(changed);
      host->backgroundMenu(shown);
    });
    host = std::make_unique<ExtensionHost>(
        calls, [&] { return watch.registered(); }, log);
    auto start = Clock::now();
    host->backgroundMenu(shown);
    auto settle = [&] {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      host->collectAnswers();
    };
    for (int i = 0; i < 250; ++i) {
      std::string file = folder / ("other-" + std::to_string(i % 10) + ".service");
      writeFile(file, "[D-BUS Service]\nName=org.other.N" + std::to_string(i) + "\n");
      std::filesystem::remove(file);
      settle();
      if (i % 25 == 0) host->backgroundMenu(shown);
      std::this_thread::sleep_for(milliseconds(8));
    }
    // The last scan comes at most a second after the storm.
    for (auto quiet = Clock::now() + milliseconds(1500); Clock::now() < quiet;) {
      settle();
      std::this_thread::sleep_for(milliseconds(10));
    }
    host->backgroundMenu(shown);
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    scans = watch.scans();
  }
  g_object_unref(connection);
  // Its first request asked for everything at once, and nothing since.
  EXPECT_EQ(silent.calls(), 1 + static_cast<int>(HostSettings{}.kinds.size()));
  ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
  EXPECT_EQ(lines[0].rfind(name + " gave no watched directories and is left alone for 30 s", 0), 0u)
      << lines[0];
  // The scan at the start, then one a second at most.
  EXPECT_LE(scans, 2 + static_cast<unsigned>(std::ceil(seconds))) << seconds << " s";
  EXPECT_GE(scans, 2u) << "the storm was never scanned";
}

// The folder of activation files removed and made again, as a new home's
// first registration or a cleaning tool does: the watch sees both.
TEST(NautilusHostWatch, AFolderRemovedAndMadeAgainIsSeenAgain) {
  TempDir root;
  std::string folder = root / "dbus-1/services";
  const std::string text = "[D-BUS Service]\nName=z.a\nX-Zephrane-FinderSync=true\n";
  writeFile(folder + "/z.a.service", text);
  std::vector<std::vector<std::string>> told;
  RegistrationWatch watch(
      {folder}, [](const std::string&) {},
      [&](const std::vector<std::string>& changed) { told.push_back(changed); });
  ASSERT_EQ(watch.registered(), std::vector<std::string>{"z.a"});
  auto run = [] {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return false;
  };
  std::filesystem::remove_all(root / "dbus-1");
  EXPECT_TRUE(eventually([&] { return run() || watch.registered().empty(); }));
  writeFile(folder + "/z.a.service", text);
  EXPECT_TRUE(eventually([&] { return run() || !watch.registered().empty(); }));
  EXPECT_EQ(watch.registered(), std::vector<std::string>{"z.a"});
  EXPECT_EQ(told, (std::vector<std::vector<std::string>>{{"z.a"}, {"z.a"}}));
}

// The watch tells of a change of the files an extension computes its answers
// from as of a change of its registration; other files of its bundle are
// not its configuration.
TEST(NautilusHostWatch, AChangedInfoPlistOrExecutableIsToldAsAChangedRegistration) {
  TempDir root;
  std::string bundle = root / "A.app/Contents/PlugIns/FinderSync.appex";
  std::string executable = bundle + "/Contents/MacOS/Fernwatch";
  writeFile(executable, "1");
  writeFile(bundle + "/Contents/Info.plist", "1");
  std::string folder = root / "services";
  writeFile(folder + "/z.a.service", "[D-BUS Service]\nName=z.a\nExec=\"" + executable +
                                         "\" --serve\nX-Zephrane-FinderSync=true\n");
  std::vector<std::vector<std::string>> told;
  RegistrationWatch watch(
      {folder}, [](const std::string&) {},
      [&](const std::vector<std::string>& changed) { told.push_back(changed); });
  auto settle = [] {
    for (auto end = Clock::now() + milliseconds(400); Clock::now() < end;) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      std::this_thread::sleep_for(milliseconds(10));
    }
  };
  struct Case {
    const char* name;
    std::function<void()> change;
    bool told;
  } cases[] = {
      {"another file of the bundle", [&] { writeFile(bundle + "/Contents/Other", "2"); }, false},
      {"the Info.plist rewritten in place",
       [&] { writeFile(bundle + "/Contents/Info.plist", "22"); }, true},
      {"the executable replaced",
       [&] {
         writeFile(executable + ".new", "2");
         std::filesystem::rename(executable + ".new", executable);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    told.clear();
    c.change();
    settle();
    EXPECT_EQ(told, c.told ? std::vector<std::vector<std::string>>{{"z.a"}}
                           : std::vector<std::vector<std::string>>{});
  }
}
