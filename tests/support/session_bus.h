#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace test_support {

/// A private session bus: a dbus-daemon of its own, without service
/// activation, ended on destruction.
class PrivateSessionBus {
 public:
  PrivateSessionBus();
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  const std::string& address() const { return address_; }
  /// "DBUS_SESSION_BUS_ADDRESS=" and the bus's address.
  std::string environmentEntry() const { return "DBUS_SESSION_BUS_ADDRESS=" + address_; }
  /// Ends the daemon and waits for its end.
  void stop();

 private:
  TempDir dir_;
  std::unique_ptr<Process> daemon_;
  std::string address_;
  bool stopped_ = false;
};

/// The notification service fixture on `bus`, started with `options` (see
/// tests/fixtures/notification_service.cc); ready once constructed.
class NotificationService {
 public:
  explicit NotificationService(const PrivateSessionBus& bus,
                               const std::vector<std::string>& options = {});
  /// The Notify calls received so far, oldest first.
  std::vector<nlohmann::json> calls() const;

 private:
  TempDir dir_;
  std::string record_ = dir_ / "calls";
  std::unique_ptr<Process> process_;
};

/// Posts com.zephrane.postNotification on `bus` with `gdbus emit`; each
/// argument is one GVariant text, e.g. "'text'" or "42".
RunResult postNotification(const PrivateSessionBus& bus, const std::vector<std::string>& arguments);

}  // namespace test_support
