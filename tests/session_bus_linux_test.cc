// The process's session-bus connection, against a private bus.
#include "launcher/system/session_bus_linux.h"

#include <gtest/gtest.h>

#include "tests/support/session_bus.h"

// The connection is made once per process: this is the only test of this
// program that reaches the session bus.
TEST(SessionBus, ItsEndDoesNotEndTheProcess) {
  test_support::PrivateSessionBus bus;
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  sd_bus* connection = launcher::system::sessionBus().bus;
  ASSERT_NE(connection, nullptr) << launcher::system::sessionBus().error;
  // Matches confirmed by the bus within the set-up bound.
  for (const char* member : {"nothing", "nothingElse"}) {
    ASSERT_TRUE(launcher::system::addMatchDuringSetUp(
        std::string("type='signal',interface='com.example.test',member='") + member + "'",
        [](sd_bus_message*, void*, sd_bus_error*) { return 0; }, nullptr));
  }
  ASSERT_TRUE(launcher::system::completeSessionBusSetUp()) << launcher::system::sessionBus().error;
  EXPECT_TRUE(sd_bus_is_ready(connection) > 0);

  bus.stop();
  // The library never ends the process when its bus goes away.
  while (sd_bus_is_open(connection) > 0) {
    if (sd_bus_process(connection, nullptr) == 0) sd_bus_wait(connection, 100000);
  }
  EXPECT_EQ(sd_bus_is_open(connection), 0);
}

TEST(BusErrorDescription, WordsErrorsAsTheOtherProgramsDo) {
  struct Case {
    const char* name;
    const char* message;
    std::string expected;
  } cases[] = {
      {SD_BUS_ERROR_FAILED, "Refused", "GDBus.Error:org.freedesktop.DBus.Error.Failed: Refused"},
      {SD_BUS_ERROR_NO_REPLY, "Method call timed out", "Timeout was reached"},
      {SD_BUS_ERROR_NO_REPLY, "Connection terminated", "The connection is closed"},
      {SD_BUS_ERROR_NO_REPLY, "Message recipient disconnected from message bus without replying",
       "GDBus.Error:org.freedesktop.DBus.Error.NoReply: Message recipient disconnected from "
       "message bus without replying"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    sd_bus_error error = SD_BUS_ERROR_MAKE_CONST(c.name, c.message);
    EXPECT_EQ(launcher::system::busErrorDescription(&error), c.expected);
  }
}
