/*
 * Gives a test a D-Bus session bus of its own, with helpers for notifications on it: a fixture
 * process whose recorded calls can be read back, and two ways of emitting the com.zephrane signal.
 * PrivateSessionBus writes a configuration into its temporary folder, starts dbus-daemon with it
 * and learns the address from the daemon's standard error. The helpers take that address, as a
 * connection address or as an environment entry for a child, so the bus is constructed first and
 * has to run as long as they use it. Failed starts and connections are thrown as
 * std::runtime_error.
 */
#include "tests/support/session_bus.h"

#include <signal.h>

#include <sstream>
#include <stdexcept>

namespace test_support {

std::string sessionBusConfiguration(const std::string& listenDirectory,
                                    const std::string& serviceDirectory,
                                    const std::string& limits) {
  // An empty name has to become an empty list: passed on as a list of one, it would put a
  // <servicedir> element without a folder into the configuration.
  return sessionBusConfiguration(
      listenDirectory,
      serviceDirectory.empty() ? std::vector<std::string>{} : std::vector{serviceDirectory},
      limits);
}

// Folders and limits go into the XML unescaped, so they must already be valid as XML text. With
// unix:dir= the daemon picks a socket name of its own in the folder, which is why the address is
// known only once the daemon has printed it.
std::string sessionBusConfiguration(const std::string& listenDirectory,
                                    const std::vector<std::string>& serviceDirectories,
                                    const std::string& limits) {
  std::string services;
  for (const auto& folder : serviceDirectories) {
    services += "  <servicedir>" + folder + "</servicedir>\n";
  }
  return "<busconfig>\n  <type>session</type>\n  <listen>unix:dir=" + listenDirectory +
         "</listen>\n  <auth>EXTERNAL</auth>\n" + services +
         "  <policy context=\"default\">\n    <allow send_destination=\"*\" "
         "eavesdrop=\"true\"/>\n    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  "
         "</policy>\n" +
         limits + "</busconfig>\n";
}

// The configuration must be on disk before the daemon starts. --nofork keeps the daemon our direct
// child, so that pid(), stop() and the destructor of Process act on the daemon itself.
PrivateSessionBus::PrivateSessionBus(const std::string& serviceDirectory,
                                     const std::vector<std::string>& environment) {
  // The limits are those of the standard session bus; the only service
  // directory is the test's own, so no other service is ever started behind
  // the test's back.
  writeFile(dir_ / "bus.conf",
            sessionBusConfiguration(dir_.path(), serviceDirectory,
                                    R"(  <limit name="max_incoming_bytes">1000000000</limit>
  <limit name="max_incoming_unix_fds">250000000</limit>
  <limit name="max_outgoing_bytes">1000000000</limit>
  <limit name="max_outgoing_unix_fds">250000000</limit>
  <limit name="max_message_size">1000000000</limit>
  <limit name="service_start_timeout">120000</limit>
  <limit name="auth_timeout">240000</limit>
  <limit name="pending_fd_timeout">150000</limit>
  <limit name="max_completed_connections">100000</limit>
  <limit name="max_incomplete_connections">10000</limit>
  <limit name="max_connections_per_user">100000</limit>
  <limit name="max_pending_service_starts">10000</limit>
  <limit name="max_names_per_connection">50000</limit>
  <limit name="max_match_rules_per_connection">50000</limit>
  <limit name="max_replies_per_connection">50000</limit>
)"));
  // The daemon prints its address on standard error once it listens.
  daemon_ = std::make_unique<Process>(
      "/usr/bin/dbus-daemon",
      std::vector<std::string>{"dbus-daemon", "--nofork", "--config-file=" + dir_ / "bus.conf",
                               "--print-address=2"},
      environment.empty() ? environmentWith({}) : environment);
  // Standard error also carries the daemon's warnings and what started services write, so the
  // address is searched for line by line, in the whole output read afresh at each look.
  bool listening = eventually([&] {
    std::istringstream lines(daemon_->errSoFar());
    for (std::string line; std::getline(lines, line);) {
      // good() is false when getline() ran into the end of the text instead of a newline. An
      // address written only in part, such as "unix:path=/tm", is thus left for a later look.
      if (line.starts_with("unix:") && lines.good()) {
        address_ = line;
        return true;
      }
    }
    return false;
  });
  // The destructor of this class does not run after a throw here, but that of daemon_ does: it
  // kills and reaps the daemon, before dir_ is removed.
  if (!listening) throw std::runtime_error("dbus-daemon did not start: " + daemon_->errSoFar());
}

PrivateSessionBus::~PrivateSessionBus() { stop(); }

void PrivateSessionBus::stop() {
  // Lets a test stop the bus itself before the destructor does. After the first wait() the process
  // id is no longer ours, and a second signal could hit an unrelated process.
  if (stopped_) return;
  stopped_ = true;
  daemon_->signal(SIGTERM);
  daemon_->wait();
}

// Opens a new connection each time, where g_bus_get_sync() would share one. The
// MESSAGE_BUS_CONNECTION flag makes GIO say Hello to the bus, without which the connection gets no
// unique name and cannot exchange messages.
GDBusConnection* PrivateSessionBus::connect() const {
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!connection) {
    // Copied because g_error_free() releases the text that the exception still needs.
    std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("cannot connect to the bus: " + message);
  }
  return connection;
}

std::optional<pid_t> busNameOwner(GDBusConnection* connection, const std::string& name) {
  // No GError is asked for, so an unowned name, a timeout after 5000 ms and a closed connection
  // look the same to the caller: no reply.
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "GetConnectionUnixProcessID", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!reply) return std::nullopt;
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  return static_cast<pid_t>(pid);
}

NotificationService::NotificationService(const PrivateSessionBus& bus,
                                         const std::vector<std::string>& options) {
  std::vector<std::string> argv{"notification_service", "--record=" + record_};
  argv.insert(argv.end(), options.begin(), options.end());
  process_ = std::make_unique<Process>(fixturePath("notification_service"), argv,
                                       environmentWith({bus.environmentEntry()}));
  // Waiting for either event reports a fixture that dies at startup at once instead of after the
  // full wait. The second look at the ready file then tells which of the two it was.
  if (!eventually([&] { return exists(record_ + ".ready") || process_->hasEnded(); }) ||
      !exists(record_ + ".ready")) {
    throw std::runtime_error("notification service did not start: " + process_->errSoFar());
  }
}

std::vector<nlohmann::json> NotificationService::calls() const {
  std::vector<nlohmann::json> calls;
  std::istringstream lines(readFile(record_));
  // eof() is set when the last line has no newline yet, that is, while the fixture may still be
  // writing it; parsing such a half line would throw. Two full lines and the start of a third give
  // two calls. A record that does not exist yet reads as empty and gives none.
  for (std::string line; std::getline(lines, line) && !lines.eof();) {
    calls.push_back(nlohmann::json::parse(line));
  }
  return calls;
}

// Reads a second file beside the record, one name per line; empty while that file does not exist.
std::vector<std::string> NotificationService::senders() const {
  std::vector<std::string> senders;
  std::istringstream lines(readFile(record_ + ".senders"));
  for (std::string line; std::getline(lines, line);) senders.push_back(line);
  return senders;
}

NotificationPoster::NotificationPoster(const PrivateSessionBus& bus) {
  GError* error = nullptr;
  connection_ = g_dbus_connection_new_for_address_sync(
      bus.address().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  // Nothing is left to release on this path: connection_ is null, and the destructor does not run
  // for an object whose constructor threw.
  if (!connection_) {
    std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("could not connect to the bus: " + message);
  }
}

NotificationPoster::~NotificationPoster() {
  // What was emitted reaches the bus before the connection goes.
  g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
}

bool NotificationPoster::post(const std::string& object) {
  // Only queues the signal, as a broadcast without a destination; true does not mean that the bus
  // has it yet, let alone a receiver. The text must be valid UTF-8, as D-Bus strings are, and ends
  // at its first zero byte.
  return g_dbus_connection_emit_signal(connection_, nullptr, "/", "com.zephrane",
                                       "postNotification", g_variant_new("(s)", object.c_str()),
                                       nullptr);
}

RunResult postNotification(const PrivateSessionBus& bus,
                           const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"gdbus",
                                "emit",
                                "--session",
                                "--object-path",
                                "/",
                                "--signal",
                                "com.zephrane.postNotification"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // The bus's entry replaces any DBUS_SESSION_BUS_ADDRESS of the caller, so --session means the
  // private bus and not the desktop's. A text that gdbus rejects shows in the result's exit status
  // and error output, not as an exception.
  return run("/usr/bin/gdbus", argv, environmentWith({bus.environmentEntry()}));
}

}  // namespace test_support
