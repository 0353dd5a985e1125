// The process's session-bus connection, against a private bus.
#include "launcher/system/session_bus_linux.h"

#include <gtest/gtest.h>

#include "tests/support/session_bus.h"

// The connection is made once per process: this is the only test of this
// program that reaches the session bus.
TEST(SessionBus, ItsEndDoesNotEndTheProcess) {
  test_support::PrivateSessionBus bus;
  // Must come before the first sessionBus() call, which connects to the address found then; the
  // final 1 replaces an address inherited from the real session.
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  launcher::system::SessionBus& session = launcher::system::sessionBus();
  ASSERT_NE(session.bus, nullptr) << session.error;
  // Matches confirmed by the bus within the set-up bound.
  for (const char* member : {"nothing", "nothingElse"}) {
    ASSERT_TRUE(launcher::system::addMatchDuringSetUp({"", "", "com.example.test", member, ""},
                                                      [](sd_bus_message*) {}));
  }
  ASSERT_TRUE(launcher::system::completeSessionBusSetUp()) << session.error;
  ASSERT_NE(session.bus, nullptr);
  // Ready is stronger than open: sd-bus reports it only once the connection is fully established,
  // not while it is still authenticating.
  EXPECT_GT(sd_bus_is_ready(session.bus), 0);

  bus.stop();
  // The library never ends the process when its bus goes away.
  while (sd_bus_is_open(session.bus) > 0) {
    // Zero means there was nothing to process, so wait up to 100000 microseconds (0.1 s) for more.
    // Any other result goes straight back to the check that the connection is open, which ends the
    // loop once the lost connection has been processed.
    if (sd_bus_process(session.bus, nullptr) == 0) (void)sd_bus_wait(session.bus, 100000);
  }
  EXPECT_EQ(sd_bus_is_open(session.bus), 0);
}

TEST(MatchRule, NamesTheSignalAndEachFieldGiven) {
  struct Case {
    launcher::system::SignalMatch match;
    std::string expected;
  } cases[] = {
      {{}, "type='signal'"},
      {{"", "", "com.zephrane", "postNotification", ""},
       "type='signal',interface='com.zephrane',member='postNotification'"},
      {{"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged",
        "org.freedesktop.Notifications"},
       "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
       "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
       "arg0='org.freedesktop.Notifications'"},
  };
  // An empty field adds no key, so an empty match still yields type='signal'. The comparison is of
  // exact text, which fixes the order as well: sender, path, interface, member, arg0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(launcher::system::matchRule(c.match), c.expected);
  }
}

TEST(BusErrorDescription, WordsErrorsAsTheOtherProgramsDo) {
  struct Case {
    const char* name;
    const char* message;
    std::string expected;
  } cases[] = {
      {"org.freedesktop.DBus.Error.Failed", "Refused",
       "GDBus.Error:org.freedesktop.DBus.Error.Failed: Refused"},
      {"org.freedesktop.DBus.Error.NoReply", "Method call timed out", "Timeout was reached"},
      {"org.freedesktop.DBus.Error.NoReply", "Connection terminated", "The connection is closed"},
      {"org.freedesktop.DBus.Error.NoReply",
       "Message recipient disconnected from message bus without replying",
       "GDBus.Error:org.freedesktop.DBus.Error.NoReply: Message recipient disconnected from "
       "message bus without replying"},
  };
  // The name alone does not decide the wording: NoReply appears three times, and its message
  // selects the timeout text, the closed-connection text, or the general "GDBus.Error:name:
  // message" form.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(launcher::system::busErrorDescription({c.name, c.message}), c.expected);
  }
}

TEST(EscapedAddressValue, EscapesEveryByteButTheOptionallyEscapedOnes) {
  struct Case {
    std::string value;
    std::string expected;
  } cases[] = {
      {"/run/user/1000/bus", "/run/user/1000/bus"},
      {"/tmp/a+b/bus", "/tmp/a%2bb/bus"},
      {"/tmp/with space/bus", "/tmp/with%20space/bus"},
      {"/tmp/a,b;c=d%/bus", "/tmp/a%2cb%3bc%3dd%25/bus"},
      {"-_/.\\*", "-_/.\\*"},
      {"\xc3\xa9", "%c3%a9"},
  };
  // Escaping works on bytes, not characters, with lowercase hex digits: the two bytes of \xc3\xa9
  // become %c3%a9. Commas, semicolons and equals signs must be escaped because they separate the
  // parts of a D-Bus address, and the percent sign because it starts an escape.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(launcher::system::escapedAddressValue(c.value), c.expected);
  }
}
