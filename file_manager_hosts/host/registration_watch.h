#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/owned.h"
#include "file_manager_hosts/host/extension_host.h"

namespace fm_host {

/// Keeps the registered extensions of folders of activation files known,
/// from a watch on each folder, on the thread's default main context. The
/// folders are read in order, and a bus name is the first folder's that has
/// it (as the bus daemon picks the file it starts). The events of the
/// folders, however many, make at most one scan per `interval`
/// (the first after a quiet spell a moment after its event), and only a
/// scan that finds an extension's own activation files changed is told on.
/// A folder that went is looked for once a second for a while, so that one
/// made again is seen within a second. The files that each extension's
/// answers are computed from (ActivationFolder::configurationFiles()) are
/// watched too: a change of them is told on as a change of its registration.
class RegistrationWatch {
 public:
  using Log = std::function<void(const std::string& line)>;
  /// Gets the bus names whose registration changed, sorted.
  using Changed = std::function<void(const std::vector<std::string>& changed)>;

  static constexpr std::chrono::milliseconds kInterval{1000};

  /// Scans `folders` once at once, then watches them (a folder that does not
  /// exist yet included: its creation is seen).
  RegistrationWatch(const std::vector<std::string>& folders, Log log, Changed changed,
                    std::chrono::milliseconds interval = kInterval);
  ~RegistrationWatch();
  RegistrationWatch(const RegistrationWatch&) = delete;
  RegistrationWatch& operator=(const RegistrationWatch&) = delete;

  /// The registered extensions' bus names as of the last scan, sorted.
  std::vector<std::string> registered() const { return namesOf(known_); }
  /// The registered extensions with their stamps as of now (ActivationFolder::current()).
  Registrations current() const;
  /// The scans made so far, the first included.
  unsigned scans() const { return scans_; }

 private:
  static void folderChanged(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer self);
  void scheduleScan();
  void scan();
  Registrations scanFolders();
  void watchConfigurations();
  void checkConfigurations();

  struct Watched {
    ActivationFolder folder;
    common::Owned<GFileMonitor, g_object_unref> monitor;
    std::optional<Clock::time_point> lastPresent;  // the last scan that found the folder
  };
  std::vector<Watched> folders_;
  Log log_;
  Changed changed_;
  std::chrono::milliseconds interval_;
  Registrations known_;
  guint timer_ = 0;
  guint configurationTimer_ = 0;
  Registrations toldCurrent_;  // current() as of the last change told on
  std::map<std::string, common::Owned<GFileMonitor, g_object_unref>> configurationMonitors_;
  Clock::time_point lastScan_;
  unsigned scans_ = 0;
};

}  // namespace fm_host
