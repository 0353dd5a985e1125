// The extension as a long-lived process: the real Fernwatch, started by the
// bus through the activation file that registration writes, on a private bus
// whose only activatable services are the test's.
#include <gtest/gtest.h>
#include <signal.h>

#include "fernwatch/extension_service.h"
#include "tests/support/extension_world.h"
#include "tests/support/session_bus.h"

using namespace test_support;

namespace {

const std::string kName = "com.example.sample.FinderSync";
const std::string kScheme = "fwtest";

// One test's stage: a world, a private bus over its services folder, and a client connection. The
// members build on one another in the order they are declared, services from world, bus from both,
// connection from bus, so that order has to stay.
struct Served {
  ExtensionWorld world{extensionInfo("Sample", {kScheme}, kName)};
  std::string services = world.dataHome + "/dbus-1/services";
  PrivateSessionBus bus;
  GDBusConnection* connection;

  // With `idleSeconds`, the activation file asks for that idle time.
  explicit Served(unsigned idleSeconds = 0)
      : bus((prepare(idleSeconds), services), world.environment()), connection(bus.connect()) {}
  ~Served() { g_object_unref(connection); }

  // Runs inside the initializer of bus, through the comma operator, so the handler and the
  // activation file are in place before the bus starts. By then world and services are built; bus
  // and connection are not and must not be touched here.
  void prepare(unsigned idleSeconds) {
    world.registerHandler(kScheme, "fwtest-handler");
    world.writeActivationFile(services);
    if (idleSeconds) {
      writeFile(services + "/" + kName + ".service",
                "[D-BUS Service]\nName=" + kName + "\nExec='" + world.executable +
                    "' --serve --idle-seconds " + std::to_string(idleSeconds) + "\n");
    }
  }

  // The reply, or none with the error in `error`.
  GVariant* call(const char* method, GVariant* parameters, const char* replyType,
                 std::string* error = nullptr) const {
    // With no flags set the bus may start the service for this call, so the 20 seconds cover the
    // start as well as the answer. A floating parameters value is taken over by the call and
    // cannot be sent twice. The caller has to unref the reply.
    GError* failure = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection, kName.c_str(), common::extension_protocol::kObjectPath,
        common::extension_protocol::kInterface, method, parameters, G_VARIANT_TYPE(replyType),
        G_DBUS_CALL_FLAGS_NONE, 20000, nullptr, &failure);
    if (failure) {
      if (error) *error = failure->message;
      g_error_free(failure);
    }
    return reply;
  }

  pid_t owner() const { return test_support::busNameOwner(connection, kName).value_or(0); }

  // Counts lines that equal the text as a whole, in the error output gathered over the bus's life
  // so far. A service that the bus has started twice therefore shows its start line twice.
  size_t count(const std::string& line) const {
    size_t n = 0;
    for (const auto& each : linesOf(bus.errSoFar())) n += each == line;
    return n;
  }
};

// Packs paths as byte strings, since a path need not be UTF-8 while a D-Bus string must be. The
// builder is given the type up front, so an empty list still yields a valid empty array.
GVariant* paths(const std::vector<std::string>& list) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("aay"));
  for (const auto& path : list) {
    g_variant_builder_add_value(&builder, g_variant_new_bytestring(path.c_str()));
  }
  return g_variant_builder_end(&builder);
}

GVariant* choice(uint32_t kind, uint32_t index, const std::string& target,
                 const std::vector<std::string>& selection) {
  return g_variant_new("(uu@ay@aay)", kind, index, g_variant_new_bytestring(target.c_str()),
                       paths(selection));
}

// Gives up the caller's reference, so value must not be used afterwards. Printing without type
// annotations keeps the expected texts plain.
std::string text(GVariant* value) {
  gchar* printed = g_variant_print(value, FALSE);
  std::string result(printed);
  g_free(printed);
  g_variant_unref(value);
  return result;
}

}  // namespace

TEST(ExtensionService, OneProcessAnswersEveryRequestAndLogsItsStartOnce) {
  Served served;
  struct Case {
    const char* method;
    GVariant* parameters;
    const char* replyType;
    std::string reply;
  } cases[] = {
      {"ToolbarItem", nullptr, "(sss)", "('Sample', 'Open in Sample', 'terminal 16 regular')"},
      {"Menu", g_variant_new("(u@ay@aay)", 1u, g_variant_new_bytestring("/w"), paths({})),
       "(a(ss))", "([('Open Folder in Sample', 'terminal.fill')],)"},
      {"Menu", g_variant_new("(u@ay@aay)", 0u, g_variant_new_bytestring("/w"), paths({"/w/a"})),
       "(a(ss))", "([('Open in Sample', 'terminal.fill')],)"},
      {"Menu", g_variant_new("(u@ay@aay)", 3u, g_variant_new_bytestring(""), paths({})), "(a(ss))",
       "([('Open in Sample', 'terminal.fill')],)"},
      {"BeginObserving", g_variant_new("(@ay)", g_variant_new_bytestring("/w/100%")), "()", "()"},
      {"EndObserving", g_variant_new("(@ay)", g_variant_new_bytestring("/w/100%")), "()", "()"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    std::string error;
    GVariant* reply = served.call(c.method, c.parameters, c.replyType, &error);
    ASSERT_TRUE(reply) << error;
    EXPECT_EQ(text(reply), c.reply);
  }
  GVariant* watched = served.call("WatchedDirectories", nullptr, "(aay)");
  ASSERT_TRUE(watched);
  // GVariant prints a byte string that ends in a NUL as b'...', hence the prefix. The test asks
  // just that the home folder is among those listed.
  EXPECT_NE(text(watched).find("b'" + served.world.home + "'"), std::string::npos);

  // Six calls from the table and WatchedDirectories make seven requests, yet the start lines stand
  // once: a service started anew for each request would have written them seven times.
  EXPECT_EQ(served.count("FinderSyncExtension config loaded - App: Sample, Scheme: fwtest, "
                         "BundleID: com.example.sample, Icon: terminal"),
            1u);
  EXPECT_EQ(served.count("FinderSyncExtension initialized for Sample"), 1u);
  EXPECT_EQ(served.count("FinderSyncExtension: beginObservingDirectory at /w/100%"), 1u);
  EXPECT_EQ(served.count("FinderSyncExtension: endObservingDirectory at /w/100%"), 1u);
}

TEST(ExtensionService, ChooseOpensWhatFinderPointsAtInTheClient) {
  Served served;
  // With kind 1 the target is opened. With kind 0 a target is opened too, even when something
  // inside it is selected, and the first selected path takes its place if the target is empty: ""
  // with /w/first and /w/second opens /w/first.
  struct Case {
    uint32_t kind;
    std::string target;
    std::vector<std::string> selection;
    std::string opened;
  } cases[] = {
      {1, "/w/a b/R&D", {}, "/w/a b/R&D"},
      {0, "/w/t", {"/w/t/x"}, "/w/t"},
      {0, "", {"/w/first", "/w/second"}, "/w/first"},
      {1, "/w/\xff\xfe", {}, "/w/\xff\xfe"},
  };
  // Handler runs pile up over the cases, so each case waits for one more than before, and back()
  // is then its own run.
  size_t runs = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opened);
    GVariant* reply = served.call("Choose", choice(c.kind, 0, c.target, c.selection), "()");
    ASSERT_TRUE(reply);
    g_variant_unref(reply);
    ++runs;
    ASSERT_TRUE(eventually([&] { return served.world.handlerRuns().size() == runs; }));
    EXPECT_EQ(served.world.handlerRuns().back(),
              std::vector<std::string>{expectedOpenURL(kScheme, c.opened)});
  }
  std::string error;
  // The menu for kind 1 has one entry, so index 1 is just past its end. The call is refused and
  // does not fall back to entry 0.
  EXPECT_EQ(served.call("Choose", choice(1, 1, "/w", {}), "()", &error), nullptr);
  EXPECT_NE(error.find("InvalidArgs"), std::string::npos) << error;
  EXPECT_EQ(served.count("FinderSyncExtension initialized for Sample"), 1u);
}

// An open needs none of GIO's remote file systems: with their daemon
// activatable but never answering, the first open of a fresh extension
// still starts the handler, and the handler's environment holds no trace of
// how the extension chose its own file system.
TEST(ExtensionService, AnOpenWaitsForNoRemoteFileSystemAndLeavesThemToTheClient) {
  Served served;
  std::string script = served.world.root / "handler/env_recorder";
  std::string record = served.world.root / "handler/env";
  // The script writes to a .part file and renames it, so once the record exists it is complete and
  // the test cannot read half of it.
  writeFile(script,
            "#!/bin/sh\nenv > '" + record + ".part' && mv '" + record + ".part' '" + record + "'\n",
            0755);
  writeFile(served.world.dataHome + "/applications/fwtest-handler.desktop",
            "[Desktop Entry]\nType=Application\nName=Test handler\nExec=\"" + script +
                "\" %u\nMimeType=x-scheme-handler/" + kScheme + ";\nNoDisplay=true\n");
  // A remote file system daemon that is started but never takes its name:
  // whoever waits for it waits for the bus's activation bound (minutes).
  writeFile(served.services + "/org.gtk.vfs.Daemon.service",
            "[D-BUS Service]\nName=org.gtk.vfs.Daemon\nExec=/bin/sleep 30\n");
  // The bus was started before the daemon's file was written, so it is told to read its services
  // again. If the name were not activatable, the test could pass without showing anything.
  GVariant* reloaded = g_dbus_connection_call_sync(
      served.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "ReloadConfig", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  ASSERT_TRUE(reloaded);
  g_variant_unref(reloaded);

  std::string error;
  // The call gives up after 20 seconds, while the sleeping daemon lasts 30. An open that waited
  // for it would come back as a timeout here, not as a late success.
  GVariant* reply = served.call("Choose", choice(1, 0, "/w/R&D", {}), "()", &error);
  ASSERT_TRUE(reply) << error;
  g_variant_unref(reply);
  ASSERT_TRUE(eventually([&] { return exists(record); }));
  // The added newline lets the first variable match like the others and ties the name to the start
  // of a line, so OLDHOME= would not pass for HOME=.
  std::string environment = "\n" + readFile(record);
  EXPECT_NE(environment.find("\nHOME=" + served.world.home + "\n"), std::string::npos);
  EXPECT_EQ(environment.find("GIO_USE_VFS"), std::string::npos) << environment;
}

TEST(ExtensionService, EndsItselfWhenIdleAndTheNextRequestStartsItAgain) {
  Served served(1);
  GVariant* reply = served.call("ToolbarItem", nullptr, "(sss)");
  ASSERT_TRUE(reply);
  g_variant_unref(reply);
  pid_t first = served.owner();
  // An id of 0 would make kill below address the test's own process group and succeed, so the wait
  // could not come true.
  ASSERT_GT(first, 0);
  // Signal 0 sends nothing and just asks whether the process exists. The name being free is not
  // enough, since a process can give it up and still be running.
  ASSERT_TRUE(eventually([&] { return served.owner() == 0 && kill(first, 0) != 0; },
                         std::chrono::seconds(20)));
  reply = served.call("ToolbarItem", nullptr, "(sss)");
  ASSERT_TRUE(reply);
  g_variant_unref(reply);
  EXPECT_NE(served.owner(), first);
  EXPECT_EQ(served.count("FinderSyncExtension initialized for Sample"), 2u);
}

TEST(ExtensionService, ASecondProcessForTheSameNameEndsWithStatusOne) {
  Served served;
  // Makes the bus start the service, so the name is taken before the second process asks for it.
  GVariant* reply = served.call("ToolbarItem", nullptr, "(sss)");
  ASSERT_TRUE(reply);
  g_variant_unref(reply);
  auto environment = served.world.environment();
  // Leads the second process to this private bus; on a bus of its own it would find the name free.
  environment.push_back(served.bus.environmentEntry());
  RunResult second =
      run(served.world.executable, {served.world.executable, "--serve"}, environment);
  EXPECT_EQ(second.exitStatus, 1);
  EXPECT_NE(second.err.find("Fernwatch: could not own the bus name " + kName + "\n"),
            std::string::npos)
      << second.err;
}

TEST(ExtensionService, ChooseRefusesWhatIsNoAbsolutePathAndSaysWhenNothingIsToOpen) {
  Served served;
  // Builds a byte array without the closing NUL that g_variant_new_bytestring would add. raw("")
  // has no bytes at all and is refused for the same lack.
  auto raw = [](const std::string& bytes) {
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
  };
  struct Case {
    const char* name;
    const char* method;
    GVariant* parameters;
    std::string error;  // part of the error reply
    std::string line;   // the one log line it gives
  } cases[] = {
      {"nothing pointed at", "Choose", choice(0, 0, "", {}), "No URL available to open",
       "FinderSyncExtension: No URL available to open"},
      {"a relative target", "Choose", choice(1, 0, "usr", {}), "InvalidArgs",
       "FinderSyncExtension: ERROR - Refused Choose: the target is not an absolute path"},
      {"a target without its NUL", "Choose",
       g_variant_new("(uu@ay@aay)", 1u, 0u, raw("/usr"), paths({})), "InvalidArgs",
       "FinderSyncExtension: ERROR - Refused Choose: the target does not end in a NUL byte"},
      {"a relative selected path", "Choose", choice(0, 0, "", {"/w/a", "b"}), "InvalidArgs",
       "FinderSyncExtension: ERROR - Refused Choose: the selected path is not an absolute path"},
      {"an empty path to observe", "BeginObserving", g_variant_new("(@ay)", raw("")), "InvalidArgs",
       "FinderSyncExtension: ERROR - Refused BeginObserving: the path does not end in a NUL byte"},
      {"a relative menu target", "Menu",
       g_variant_new("(u@ay@aay)", 1u, g_variant_new_bytestring("w"), paths({})), "InvalidArgs",
       "FinderSyncExtension: ERROR - Refused Menu: the target is not an absolute path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    // A refusal carries no reply, so it does not matter that () is not Menu's reply type. Were
    // Menu answered after all, the type mismatch would give an error without InvalidArgs and fail
    // the next check.
    EXPECT_EQ(served.call(c.method, c.parameters, "()", &error), nullptr);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    // The log line does not travel with the reply and may arrive later. The lines in the table all
    // differ, so a count of 1 belongs to this case alone.
    EXPECT_TRUE(eventually([&] { return served.count(c.line) == 1; })) << served.bus.errSoFar();
  }
  EXPECT_TRUE(served.world.handlerRuns().empty()) << "nothing was opened";
}

TEST(ExtensionService, OpensInFlightAreBoundedAndEveryCallIsAnswered) {
  Served served;
  GVariant* warm = served.call("ToolbarItem", nullptr, "(sss)");
  ASSERT_TRUE(warm);
  g_variant_unref(warm);
  constexpr int kCalls = 48;
  // Filled in by callbacks that run on this thread while the loop below turns the main context, so
  // no lock is needed. It has to outlive the last pending call.
  struct Tally {
    int answered = 0, opened = 0, limited = 0;
    std::string other;
  } tally;
  for (int i = 0; i < kCalls; ++i) {
    g_dbus_connection_call(
        served.connection, kName.c_str(), common::extension_protocol::kObjectPath,
        common::extension_protocol::kInterface, "Choose",
        choice(1, 0, "/w/" + std::to_string(i), {}), G_VARIANT_TYPE("()"), G_DBUS_CALL_FLAGS_NONE,
        20000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto& t = *static_cast<Tally*>(data);
          GError* error = nullptr;
          GVariant* reply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          ++t.answered;
          if (reply) {
            ++t.opened;
            g_variant_unref(reply);
          } else {
            // GDBus puts the D-Bus error name into the message of a remote error, which is how a
            // refusal for the limit is told from other failures.
            std::string message = error->message;
            if (message.find("LimitsExceeded") != std::string::npos) {
              ++t.limited;
            } else {
              t.other += message + "\n";
            }
            g_error_free(error);
          }
        },
        &tally);
  }
  ASSERT_TRUE(eventually(
      [&] {
        // Replies are delivered when the default main context turns. FALSE keeps an iteration from
        // blocking, and the inner loop drains what is ready before the tally is looked at.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        return tally.answered == kCalls;
      },
      std::chrono::seconds(60)));
  RecordProperty("refused", tally.limited);
  EXPECT_EQ(tally.other, "");
  EXPECT_EQ(tally.opened + tally.limited, kCalls);
  EXPECT_GE(tally.opened, 1);
  // The calls are written at once and reach the service long before the
  // first launch completes (40 of 48 refused here): the bound shows.
  EXPECT_GT(tally.limited, 0);
  // A reply may come before the handler's record, so the runs are awaited. Their number must meet
  // the accepted calls exactly: a refused call starts no handler.
  EXPECT_TRUE(eventually([&] { return served.world.handlerRuns().size() == size_t(tally.opened); },
                         std::chrono::seconds(30)));
  EXPECT_EQ(served.count("FinderSyncExtension: ERROR - Refused Choose: " +
                         std::to_string(fernwatch::extension_service::kMaxOpensInFlight) +
                         " opens are already in flight"),
            size_t(tally.limited));
}
