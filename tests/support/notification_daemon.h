#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/session_bus.h"
#include "tests/support/test_support.h"
#include "tests/support/virtual_display.h"

namespace test_support {

/// dunst, the real notification daemon, on `bus` and `display`, with a
/// configuration of its own whose one rule runs the notification recorder
/// for every notification shown; ready (owning org.freedesktop.Notifications)
/// once constructed.
class NotificationDaemon {
 public:
  /// `markup` is dunst's markup setting: "full", "strip" or "no";
  /// `iconPath` its icon_path, the folders where it looks for icons named
  /// by a theme name (dunst's own default when empty).
  NotificationDaemon(const PrivateSessionBus& bus, const VirtualDisplay& display,
                     const std::string& markup, const std::string& iconPath = "");
  /// dunst with the configuration it is installed with
  /// (/etc/xdg/dunst/dunstrc), the recorder's rule added at its end.
  NotificationDaemon(const PrivateSessionBus& bus, const VirtualDisplay& display);
  ~NotificationDaemon();
  NotificationDaemon(const NotificationDaemon&) = delete;
  NotificationDaemon& operator=(const NotificationDaemon&) = delete;

  /// Whether dunst is installed.
  static bool installed();
  /// What the daemon handed its rule's script for each notification shown,
  /// oldest first: DUNST_APP_NAME, DUNST_SUMMARY, DUNST_BODY,
  /// DUNST_DESKTOP_ENTRY, DUNST_URGENCY, DUNST_ICON_PATH.
  std::vector<nlohmann::json> shown() const;
  /// The file the recorder appends a line to for each notification shown;
  /// it exists once the first one was shown.
  const std::string& recordFile() const { return record_; }
  /// What dunst wrote on its standard error so far.
  std::string errSoFar() const { return process_->errSoFar(); }

 private:
  void start(const PrivateSessionBus& bus, const VirtualDisplay& display,
             const std::string& configuration);

  TempDir dir_;
  std::string recorder_ = dir_ / "notification_recorder";
  std::string record_ = recorder_ + ".record";
  std::unique_ptr<Process> process_;
};

}  // namespace test_support
