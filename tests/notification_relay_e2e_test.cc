// The relay as a user sees it: launchers in temporary client bundles on a
// private session bus, notifications posted with `gdbus emit`, and a stand-in
// notification service that keeps every Notify call it receives.
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <set>

#include "tests/support/bundles.h"
#include "tests/support/session_bus.h"

using namespace test_support;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// The longest wait for another process to act, not a fixed delay; eventually() and wait() both
// receive it. The hung-service test allows three times as much, because three calls must each run
// into their timeout there.
constexpr auto kPatience = 20s;
// Holds its own newline, so that joined copies can be compared with the launcher's complete
// stderr.
const std::string kDecodeFailureLine = "Failed to decode notification payload\n";

/// `text` as a GVariant string literal, for gdbus.
std::string variantString(const std::string& text) {
  // FALSE leaves type annotations out, but a string is still printed with its quotes. They matter:
  // bare JSON such as {"title":"T","body":"B"} is also valid GVariant text for a dictionary,
  // whereas '{"title":"T","body":"B"}' in quotes is one string.
  gchar* printed = g_variant_print(g_variant_new_string(text.c_str()), FALSE);
  std::string result(printed);
  g_free(printed);
  return result;
}

/// A launcher of `world` on `bus` whose Varnhold waits until finish() ends it.
class RunningClient {
 public:
  // Returns only once the world has recorded a run, since finish() and the destructor read
  // runs()[0] without checking. `bus` is needed during construction alone, for its environment
  // entry.
  RunningClient(const LauncherWorld& world, const PrivateSessionBus& bus)
      : world_(world),
        launcher_(world.clientExecutable, {world.clientExecutable, "--wait"},
                  world.environment({bus.environmentEntry()})) {
    // The relay observes before the factory is looked for, so it listens
    // once Varnhold runs.
    if (!eventually([&] { return world_.runs().size() == 1; }, kPatience)) {
      // Thrown because gtest's ASSERT macros return from the function and cannot be used in a
      // constructor. The destructor does not run after this, so it never looks for a pid that was
      // not recorded.
      throw std::runtime_error("Varnhold did not start: " + launcher_.errSoFar());
    }
  }
  // Covers a test that an ASSERT left early: Varnhold would otherwise go on waiting for a signal.
  // After finish() or restart() it does nothing, as the recorded pid may by then belong to no
  // process or to a different one.
  ~RunningClient() {
    if (!finished_) kill(world_.runs()[0].pid, SIGKILL);
  }
  std::string errSoFar() const { return launcher_.errSoFar(); }
  /// Ends Varnhold, and so the launcher; what the launcher left.
  RunResult finish() {
    // Set before the signal, so that the destructor does not signal the same pid again, even if
    // the wait below throws.
    finished_ = true;
    kill(world_.runs()[0].pid, SIGTERM);
    return launcher_.wait(kPatience);
  }
  /// Asks the launcher to restart, which ends it; what the launcher left.
  RunResult restart() {
    finished_ = true;
    // Goes to the launcher itself, whereas finish() signals Varnhold and lets the launcher follow.
    // The tests that call restart() build their world with the launcher_recording_opener fixture.
    launcher_.signal(SIGUSR1);
    return launcher_.wait(kPatience);
  }

 private:
  // Held by reference, so the world must outlive the client; the tests declare it first for that
  // reason.
  const LauncherWorld& world_;
  Process launcher_;
  // True once finish() or restart() has taken over the ending, which leaves the destructor nothing
  // to kill.
  bool finished_ = false;
};

void writeClientInfo(const LauncherWorld& world, const common::PlistDict& info) {
  writeInfoPlist(world.client, info);
}

// Counts finished lines only: "a\nb" gives 1. The tests read stderr while the launcher may still
// be writing, and a half-written line must not count.
size_t lineCount(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

common::PlistValue text(const char* s) { return common::PlistValue{std::string(s)}; }

}  // namespace

// Posts the same payload to both services, and only the body may differ. Where body-markup is
// offered, <b> must arrive as &lt;b&gt;, so that the user sees the characters that were sent. The
// title holds markup too and must arrive unchanged in both cases.
TEST(NotificationRelay, APostedPayloadReachesNotifyUnderTheClientsName) {
  const std::string title = "Build <i>done</i> & 'ok'";
  const std::string body = "<b>3</b> files & <a href=\"http://x\">a link</a>";
  struct Case {
    const char* name;
    std::vector<std::string> serviceOptions;
    std::string body;
  } cases[] = {
      {"plain-text service", {}, body},
      {"markup service: the body shows as it stands",
       {"--capabilities=body,body-markup,body-hyperlinks"},
       "&lt;b&gt;3&lt;/b&gt; files &amp; &lt;a href=&quot;http://x&quot;&gt;a link&lt;/a&gt;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateSessionBus bus;
    NotificationService service(bus, c.serviceOptions);
    LauncherWorld world;
    writeClientInfo(world, {{"CFBundleExecutable", text("Example")},
                            {"CFBundleName", text("Example")},
                            {"CFBundleDisplayName", text("Example Client")},
                            {"CFBundleIdentifier", text("com.example.client")}});
    RunningClient client(world, bus);

    // The additional "sender" member must not matter, because it is a string; the next test has a
    // payload refused for a member that is a number.
    json payload{{"title", title}, {"body", body}, {"sender", "tests"}};
    ASSERT_EQ(postNotification(bus, {variantString(payload.dump())}).exitStatus, 0);
    ASSERT_TRUE(eventually([&] { return !service.calls().empty(); }, kPatience));

    // Compares the whole list, so a second call, a missing field or an additional hint fails too.
    // Hint values are in printed GVariant form, hence the inner quotes and "byte 0x01", which is
    // normal urgency. A replaces_id of 0 asks for a new notification, and -1 leaves the expiry to
    // the service.
    EXPECT_EQ(service.calls(), (std::vector<json>{json{
                                   {"app_name", "Example Client"},
                                   {"replaces_id", 0},
                                   {"app_icon", ""},
                                   {"summary", title},
                                   {"body", c.body},
                                   {"actions", json::array()},
                                   {"hints",
                                    {{"desktop-entry", "'com.example.client'"},
                                     {"sound-name", "'message-new-instant'"},
                                     {"urgency", "byte 0x01"}}},
                                   {"expire_timeout", -1},
                               }}));
    // Ends the launcher before stderr is compared, so the check covers all that it wrote up to its
    // exit.
    auto result = client.finish();
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
  }
}

TEST(NotificationRelay, EachBadPayloadGivesOneLineAndTheRelayGoesOn) {
  PrivateSessionBus bus;
  NotificationService service(bus);
  LauncherWorld world;
  RunningClient client(world, bus);

  // Each entry is the complete argument list of one signal. The first three fail on the argument's
  // presence or type, the next on parsing, and the last three on the shape of the JSON.
  const std::vector<std::vector<std::string>> bad = {
      {},                                                        // no object
      {"42"},                                                    // not a string
      {"@ay [0x7b, 0x7d]"},                                      // bytes, not a string
      {variantString("not json")},                               // parser fails
      {variantString("[\"title\",\"body\"]")},                   // not an object
      {variantString(R"({"title":"T"})")},                       // body missing
      {variantString(R"({"title":"T","body":"B","count":1})")},  // a member not a string
  };
  for (const auto& arguments : bad) {
    ASSERT_EQ(postNotification(bus, arguments).exitStatus, 0);
  }
  // Posted last as a marker: its arrival at the service shows that the relay still works after all
  // the bad payloads.
  ASSERT_EQ(postNotification(bus, {variantString(R"({"title":"after","body":"all"})")}).exitStatus,
            0);
  std::string lines;
  for (size_t i = 0; i < bad.size(); ++i) lines += kDecodeFailureLine;
  // Waits for both outcomes, as the Notify call and the error lines travel by separate routes and
  // either may be seen first. The size test is "at least", so surplus output ends the wait and is
  // then shown by the exact comparison.
  ASSERT_TRUE(eventually(
      [&] { return !service.calls().empty() && client.errSoFar().size() >= lines.size(); },
      kPatience))
      << client.errSoFar();
  EXPECT_EQ(client.errSoFar(), lines);
  // One call in total means that no bad payload was passed on in any form.
  ASSERT_EQ(service.calls().size(), 1u);
  EXPECT_EQ(service.calls()[0]["summary"], "after");
  EXPECT_EQ(client.finish().exitStatus, 0);
}

TEST(NotificationRelay, EveryLauncherPostsItsOwnCopy) {
  PrivateSessionBus bus;
  NotificationService service(bus);
  LauncherWorld alpha(true, "com.example.alpha");
  writeClientInfo(alpha, {{"CFBundleDisplayName", text("Alpha")},
                          {"CFBundleIdentifier", text("com.example.alpha")}});
  // Gets no writeClientInfo(), so this launcher is expected under the name and desktop entry that
  // its world comes with, "Example" and com.zephrane.app.
  LauncherWorld beta(true, "");
  RunningClient alphaClient(alpha, bus);
  RunningClient betaClient(beta, bus);

  ASSERT_EQ(postNotification(bus, {variantString(R"({"title":"T","body":"B"})")}).exitStatus, 0);
  ASSERT_TRUE(eventually([&] { return service.calls().size() == 2; }, kPatience));
  // A set, because the two launchers may call the service in either order. With exactly two calls,
  // two different senders also prove that neither launcher posted twice.
  std::set<std::pair<std::string, std::string>> senders;
  for (const json& call : service.calls()) {
    EXPECT_EQ(call["summary"], "T");
    senders.emplace(call["app_name"], call["hints"]["desktop-entry"]);
  }
  EXPECT_EQ(senders, (std::set<std::pair<std::string, std::string>>{
                         {"Alpha", "'com.example.alpha'"}, {"Example", "'com.zephrane.app'"}}));
  EXPECT_EQ(alphaClient.finish().err, "");
  EXPECT_EQ(betaClient.finish().err, "");
}

TEST(NotificationRelay, AFailedNotifyGivesTheNotificationErrorLine) {
  struct Case {
    const char* name;
    // An empty list would still start a service, with its defaults; only nullopt leaves the bus
    // without one.
    std::optional<std::vector<std::string>> serviceOptions;  // none: no service at all
    // The first case gives the whole line. The second stops after the error name, so the test does
    // not depend on the wording that follows it.
    std::string linePrefix;
  } cases[] = {
      {"service refuses", std::vector<std::string>{"--fail=Refused by the test"},
       "Notification error: GDBus.Error:org.freedesktop.DBus.Error.Failed: Refused by the test\n"},
      {"no service", std::nullopt,
       "Notification error: GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateSessionBus bus;
    std::optional<NotificationService> service;
    if (c.serviceOptions) service.emplace(bus, *c.serviceOptions);
    LauncherWorld world;
    RunningClient client(world, bus);

    ASSERT_EQ(postNotification(bus, {variantString(R"({"title":"T","body":"B"})")}).exitStatus, 0);
    // Waits for the newline, as the line may be read half-written. Ending the client earlier could
    // lose the line altogether, since a launcher that ends does not report a call still
    // outstanding.
    ASSERT_TRUE(eventually([&] { return client.errSoFar().ends_with("\n"); }, kPatience))
        << client.errSoFar();
    auto result = client.finish();
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(result.err.starts_with(c.linePrefix)) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
}

// A shared GDBus connection by default ends its process when the bus closes. The launcher must
// instead stay until finish() ends Varnhold, then exit with 0 and without a word about the lost
// bus.
TEST(NotificationRelay, TheLauncherOutlivesItsSessionBus) {
  PrivateSessionBus bus;
  LauncherWorld world;
  RunningClient client(world, bus);
  bus.stop();
  auto result = client.finish();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
}

TEST(NotificationRelay, CallsThatAHungServiceNeverAnswersFailOneByOne) {
  PrivateSessionBus bus;
  NotificationService service(bus, {"--hang"});
  LauncherWorld world;
  RunningClient client(world, bus);

  for (const char* title : {"one", "two", "three"}) {
    json payload{{"title", title}, {"body", "B"}};
    ASSERT_EQ(postNotification(bus, {variantString(payload.dump())}).exitStatus, 0);
  }
  // Every call reaches the service while none has been answered: no
  // notification waits for another's answer.
  ASSERT_TRUE(eventually([&] { return service.calls().size() == 3; }, kPatience))
      << client.errSoFar();
  // Each fails on its own once the call's timeout has passed.
  const std::string line = "Notification error: Timeout was reached\n";
  // Asks for at least three lines, so a fourth would end the wait and fail the comparison below.
  // The lines are identical, so the order in which the calls time out does not matter.
  ASSERT_TRUE(eventually([&] { return lineCount(client.errSoFar()) >= 3; }, 3 * kPatience))
      << client.errSoFar();
  auto result = client.finish();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, line + line + line);
}

TEST(NotificationRelay, TheLauncherEndsAtOnceWithACallOutstanding) {
  struct Case {
    const char* name;
    bool restart;  // else Varnhold ends
  } cases[] = {{"SIGUSR1", true}, {"Varnhold ends", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateSessionBus bus;
    NotificationService service(bus, {"--hang"});
    LauncherWorld world(true, "com.example.client", fixturePath("launcher_recording_opener"));
    RunningClient client(world, bus);
    ASSERT_EQ(postNotification(bus, {variantString(R"({"title":"T","body":"B"})")}).exitStatus, 0);
    // Makes sure that the call is really outstanding: without this wait the launcher could end
    // before it had sent anything, and the empty stderr below would prove nothing.
    ASSERT_TRUE(eventually([&] { return service.calls().size() == 1; }, kPatience));

    auto result = c.restart ? client.restart() : client.finish();
    EXPECT_EQ(result.exitStatus, 0);
    // No error line: the launcher ended before the outstanding call failed.
    EXPECT_EQ(result.err, "");
  }
}

TEST(NotificationRelay, TheObjectIsTheFirstArgumentWhateverFollowsIt) {
  PrivateSessionBus bus;
  NotificationService service(bus);
  LauncherWorld world;
  RunningClient client(world, bus);

  // The number and the variant after the payload must be ignored. The same 42 as first argument is
  // a decode failure in the table of bad payloads.
  ASSERT_EQ(
      postNotification(bus, {variantString(R"({"title":"first","body":"B"})"), "42", "<'more'>"})
          .exitStatus,
      0);
  ASSERT_TRUE(eventually([&] { return service.calls().size() == 1; }, kPatience))
      << client.errSoFar();
  EXPECT_EQ(service.calls()[0]["summary"], "first");
  EXPECT_EQ(client.finish().err, "");
}

TEST(NotificationRelay, WithoutABusAddressTheBusInTheRuntimeFolderIsUsed) {
  PrivateSessionBus bus;
  NotificationService service(bus);
  // The user's bus socket, where a session's login manager puts it.
  TempDir runtime;
  // Cuts the socket's path out of the address: "unix:path=/tmp/b,guid=0a" becomes "/tmp/b,guid=0a"
  // here and "/tmp/b" in the next line. Without a comma, find() returns npos and the whole rest is
  // kept.
  std::string socket = bus.address().substr(std::string("unix:path=").size());
  socket = socket.substr(0, socket.find(','));
  ASSERT_EQ(symlink(socket.c_str(), (runtime / "bus").c_str()), 0);
  LauncherWorld world;
  // Started directly, because RunningClient would put the bus address into the environment, and
  // this test is about its absence. The link must exist before this point.
  Process launcher(world.clientExecutable, {world.clientExecutable, "--wait"},
                   world.environment({"XDG_RUNTIME_DIR=" + runtime.path()}));
  ASSERT_TRUE(eventually([&] { return world.runs().size() == 1; }, kPatience))
      << launcher.errSoFar();

  ASSERT_EQ(postNotification(bus, {variantString(R"({"title":"T","body":"B"})")}).exitStatus, 0);
  ASSERT_TRUE(eventually([&] { return service.calls().size() == 1; }, kPatience))
      << launcher.errSoFar();
  kill(world.runs()[0].pid, SIGTERM);
  auto result = launcher.wait(kPatience);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
}

TEST(NotificationRelay, ABusThatGoesAwayMidCallEndsTheCallAtOnce) {
  PrivateSessionBus bus;
  NotificationService service(bus, {"--hang"});
  LauncherWorld world;
  RunningClient client(world, bus);
  ASSERT_EQ(postNotification(bus, {variantString(R"({"title":"T","body":"B"})")}).exitStatus, 0);
  ASSERT_TRUE(eventually([&] { return service.calls().size() == 1; }, kPatience));

  // The call ends with the connection, not by its own timeout.
  bus.stop();
  // The time alone would not tell a closed connection from a timeout; the text compared below
  // does, as a timeout reads "Timeout was reached".
  ASSERT_TRUE(eventually([&] { return lineCount(client.errSoFar()) == 1; }, kPatience))
      << client.errSoFar();
  auto result = client.finish();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "Notification error: The connection is closed\n");
}

TEST(NotificationRelay, AServiceThatVanishesMidCallGivesTheErrorLineAndTheRelayGoesOn) {
  PrivateSessionBus bus;
  LauncherWorld world(true, "com.example.client", fixturePath("launcher_recording_opener"));
  // Optional, so that a second service can take the first one's place on the same bus while the
  // client keeps running.
  std::optional<NotificationService> service;
  service.emplace(bus, std::vector<std::string>{"--vanish"});
  RunningClient client(world, bus);

  ASSERT_EQ(postNotification(bus, {variantString(R"({"title":"lost","body":"B"})")}).exitStatus, 0);
  ASSERT_TRUE(eventually([&] { return lineCount(client.errSoFar()) == 1; }, kPatience))
      << client.errSoFar();
  // NoReply is the bus's own answer when the called process disconnects without replying, so the
  // line comes without waiting for a timeout.
  EXPECT_TRUE(client.errSoFar().starts_with(
      "Notification error: GDBus.Error:org.freedesktop.DBus.Error.NoReply: "))
      << client.errSoFar();

  // A service that comes up afterwards gets the next notification.
  service.emplace(bus);
  ASSERT_EQ(postNotification(bus, {variantString(R"({"title":"after","body":"B"})")}).exitStatus,
            0);
  // The new service counts from zero: the lost call is not among its calls, and "after" is the
  // first.
  ASSERT_TRUE(eventually([&] { return service->calls().size() == 1; }, kPatience))
      << client.errSoFar();
  EXPECT_EQ(service->calls()[0]["summary"], "after");

  auto result = client.restart();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(lineCount(result.err), 1u) << result.err;
}

TEST(NotificationRelay, CapabilitiesAreAskedOncePerServiceOwner) {
  PrivateSessionBus bus;
  TempDir dir;
  std::string events = dir / "service-events";
  // Set before the service starts, so that its process can inherit the variable. The file gains
  // one line for each capabilities question.
  ScopedEnvironmentVariable serviceEvents("SERVICE_EVENTS", events);
  std::optional<NotificationService> service;
  service.emplace(bus);
  LauncherWorld world;
  RunningClient client(world, bus);

  // `calls` is the total that the current service should have received. Waiting for it after each
  // post keeps the notifications apart, so the first one's question is settled before the second
  // is posted. The lambda has to return void for the ASSERT macros to compile.
  auto postAndWait = [&](const char* title, size_t calls) {
    json payload{{"title", title}, {"body", "B"}};
    ASSERT_EQ(postNotification(bus, {variantString(payload.dump())}).exitStatus, 0);
    ASSERT_TRUE(eventually([&] { return service->calls().size() == calls; }, kPatience))
        << client.errSoFar();
  };
  postAndWait("one", 1);
  postAndWait("two", 2);
  postAndWait("three", 3);
  EXPECT_EQ(readFile(events), "capabilities\n");

  // A new owner of the service's name is asked afresh.
  service.reset();
  service.emplace(bus);
  // The count starts again at 1 with the new service. Five notifications thus give two questions,
  // at "one" and at "four".
  postAndWait("four", 1);
  postAndWait("five", 2);
  EXPECT_EQ(readFile(events), "capabilities\ncapabilities\n");
  EXPECT_EQ(client.finish().err, "");
}

TEST(NotificationRelay, AServiceThatNeverAnswersIsReportedForEachNotification) {
  // The service keeps every call, GetCapabilities included: each
  // notification still reaches Notify, and each gets its line.
  PrivateSessionBus bus;
  NotificationService service(bus, {"--hang-capabilities", "--hang"});
  LauncherWorld world;
  RunningClient client(world, bus);

  for (const char* title : {"one", "two"}) {
    json payload{{"title", title}, {"body", "B"}};
    ASSERT_EQ(postNotification(bus, {variantString(payload.dump())}).exitStatus, 0);
  }
  ASSERT_TRUE(eventually([&] { return service.calls().size() == 2; }, kPatience))
      << client.errSoFar();
  const std::string line = "Notification error: Timeout was reached\n";
  // Two lines for two notifications, although GetCapabilities goes unanswered as well: that
  // failure must not add a line of its own.
  ASSERT_TRUE(eventually([&] { return lineCount(client.errSoFar()) >= 2; }, kPatience))
      << client.errSoFar();
  auto result = client.finish();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, line + line);
}
