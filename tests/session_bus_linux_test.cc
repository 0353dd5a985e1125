// The process's session-bus connection, against a private bus.
#include "platform/session_bus_linux.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/session_bus.h"

// The connection is made once per process: this is the only test of this
// program that reaches the session bus.
TEST(SessionBus, ItsEndDoesNotEndTheProcess) {
  test_support::PrivateSessionBus bus;
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  GDBusConnection* connection = platform::sessionBus().connection;
  ASSERT_NE(connection, nullptr) << platform::sessionBus().error;

  // Handlers connected after run once GIO's own handling of the closed
  // connection is done, which would have raised SIGTERM in this process.
  bool closed = false;
  g_signal_connect_after(connection, "closed",
                         G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer done) {
                           *static_cast<bool*>(done) = true;
                         }),
                         &closed);
  bus.stop();
  while (!closed) g_main_context_iteration(nullptr, TRUE);
  EXPECT_TRUE(g_dbus_connection_is_closed(connection));
}
