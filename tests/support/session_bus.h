#pragma once

#include <gio/gio.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace test_support {

/// The configuration of a session bus that listens in `listenDirectory`,
/// lets every connection own and send anything, and starts by activation only
/// the services of `serviceDirectory` (none when it is empty); `limits` are
/// added as they are.
std::string sessionBusConfiguration(const std::string& listenDirectory,
                                    const std::string& serviceDirectory,
                                    const std::string& limits = "");
/// The same with the services of `serviceDirectories`, the first folder's
/// first where two name the same bus name (as the standard session service
/// folders: the user's data folder's, then the system's).
std::string sessionBusConfiguration(const std::string& listenDirectory,
                                    const std::vector<std::string>& serviceDirectories,
                                    const std::string& limits = "");

/// A private session bus: a dbus-daemon of its own, ended on destruction.
/// Without `serviceDirectory` nothing is started by activation; with it, the
/// activation files there are the only ones, and the services it starts run
/// with `environment` (the current one when empty).
class PrivateSessionBus {
 public:
  explicit PrivateSessionBus(const std::string& serviceDirectory = "",
                             const std::vector<std::string>& environment = {});
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  const std::string& address() const { return address_; }
  /// "DBUS_SESSION_BUS_ADDRESS=" and the bus's address.
  std::string environmentEntry() const { return "DBUS_SESSION_BUS_ADDRESS=" + address_; }
  /// Ends the daemon and waits for its end.
  void stop();
  /// The daemon's process id.
  pid_t pid() const { return daemon_->pid(); }
  /// What the daemon and the services it started wrote to standard error so far.
  std::string errSoFar() const { return daemon_->errSoFar(); }
  /// A new connection of this process to the bus; the caller unrefs it.
  GDBusConnection* connect() const;

 private:
  TempDir dir_;
  std::unique_ptr<Process> daemon_;
  std::string address_;
  bool stopped_ = false;
};

/// The process id of the connection that owns `name` on `connection`'s bus;
/// none when no one owns it (or the bus does not answer within 5 s).
std::optional<pid_t> busNameOwner(GDBusConnection* connection, const std::string& name);

/// The notification service fixture on `bus`, started with `options` (see
/// tests/fixtures/notification_service.cc); ready once constructed.
class NotificationService {
 public:
  explicit NotificationService(const PrivateSessionBus& bus,
                               const std::vector<std::string>& options = {});
  /// The Notify calls received so far, oldest first.
  std::vector<nlohmann::json> calls() const;
  /// The unique name of each Notify call's caller, as calls().
  std::vector<std::string> senders() const;

 private:
  TempDir dir_;
  std::string record_ = dir_ / "calls";
  std::unique_ptr<Process> process_;
};

/// A poster of its own on `bus`: a connection of this process that emits
/// com.zephrane.postNotification, for tests that post many in a short time.
class NotificationPoster {
 public:
  explicit NotificationPoster(const PrivateSessionBus& bus);
  ~NotificationPoster();
  NotificationPoster(const NotificationPoster&) = delete;
  NotificationPoster& operator=(const NotificationPoster&) = delete;
  /// Emits the notification with the text `object`; false when it could not be sent.
  bool post(const std::string& object);

 private:
  GDBusConnection* connection_ = nullptr;
};

/// Posts com.zephrane.postNotification on `bus` with `gdbus emit`; each
/// argument is one GVariant text, e.g. "'text'" or "42".
RunResult postNotification(const PrivateSessionBus& bus, const std::vector<std::string>& arguments);

}  // namespace test_support
