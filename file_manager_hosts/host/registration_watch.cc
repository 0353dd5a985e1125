#include "file_manager_hosts/host/registration_watch.h"

#include <algorithm>

namespace fm_host {
namespace {

// A registration is a burst of events (a temporary file, its rename): the
// first scan after a quiet spell waits this long for the rest of it.
constexpr std::chrono::milliseconds kSettle{100};
// How long a folder that went is looked for by this watch itself.
constexpr std::chrono::seconds kLookForGoneFolder{30};

}  // namespace

RegistrationWatch::RegistrationWatch(const std::string& folder, Log log, Changed changed,
                                     std::chrono::milliseconds interval)
    : folder_(folder, log),
      log_(std::move(log)),
      changed_(std::move(changed)),
      interval_(interval) {
  known_ = folder_.scan();
  ++scans_;
  lastScan_ = Clock::now();
  if (folder_.present()) lastPresent_ = lastScan_;
  toldCurrent_ = folder_.current();
  watchConfigurations();
  g_autoptr(GFile) file = g_file_new_for_path(folder.c_str());
  g_autoptr(GError) error = nullptr;
  monitor_.reset(g_file_monitor_directory(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, &error));
  if (!monitor_) {
    log_("cannot watch " + folder +
         ", so registrations show only once the file manager starts again: " + error->message);
    return;
  }
  g_signal_connect(monitor_.get(), "changed", G_CALLBACK(folderChanged), this);
}

RegistrationWatch::~RegistrationWatch() {
  if (timer_) g_source_remove(timer_);
  if (configurationTimer_) g_source_remove(configurationTimer_);
  for (auto& [path, monitor] : configurationMonitors_) {
    g_signal_handlers_disconnect_by_data(monitor.get(), this);
    (void)g_file_monitor_cancel(monitor.get());
  }
  if (monitor_) {
    g_signal_handlers_disconnect_by_data(monitor_.get(), this);
    // Whether it was still watching does not matter: it watches no more.
    (void)g_file_monitor_cancel(monitor_.get());
  }
}

void RegistrationWatch::folderChanged(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event,
                                      gpointer self) {
  if (event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED) return;
  static_cast<RegistrationWatch*>(self)->scheduleScan();
}

void RegistrationWatch::scheduleScan() {
  if (timer_) return;
  auto due = std::max(
      kSettle, std::chrono::ceil<std::chrono::milliseconds>(lastScan_ + interval_ - Clock::now()));
  timer_ = g_timeout_add(
      static_cast<guint>(due.count()),
      [](gpointer self) -> gboolean {
        auto* watch = static_cast<RegistrationWatch*>(self);
        watch->timer_ = 0;
        watch->scan();
        return G_SOURCE_REMOVE;
      },
      this);
}

void RegistrationWatch::scan() {
  Registrations now = folder_.scan();
  ++scans_;
  lastScan_ = Clock::now();
  std::vector<std::string> changed = changedRegistrations(known_, now);
  known_ = std::move(now);
  // GIO looks for a folder that is gone only every 4 s: for a while after it
  // went, it is looked for here once a second, so that one made again shows
  // within a second. A folder that never was is left to GIO, with no timer.
  if (folder_.present()) {
    lastPresent_ = lastScan_;
  } else if (lastPresent_ && lastScan_ - *lastPresent_ < kLookForGoneFolder) {
    scheduleScan();
  }
  // What the extensions compute their answers from may have changed too.
  Registrations current = folder_.current();
  for (const auto& name : changedRegistrations(toldCurrent_, current)) {
    if (!std::binary_search(changed.begin(), changed.end(), name)) changed.push_back(name);
  }
  std::sort(changed.begin(), changed.end());
  toldCurrent_ = std::move(current);
  watchConfigurations();
  if (!changed.empty()) changed_(changed);
}

void RegistrationWatch::watchConfigurations() {
  std::vector<std::string> files = folder_.configurationFiles();
  std::erase_if(configurationMonitors_, [&](auto& watched) {
    if (std::find(files.begin(), files.end(), watched.first) != files.end()) return false;
    g_signal_handlers_disconnect_by_data(watched.second.get(), this);
    (void)g_file_monitor_cancel(watched.second.get());
    return true;
  });
  for (const auto& path : files) {
    if (configurationMonitors_.count(path)) continue;
    g_autoptr(GFile) file = g_file_new_for_path(path.c_str());
    // A file that cannot be watched is still looked at by each request.
    GFileMonitor* monitor = g_file_monitor_file(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
    if (!monitor) continue;
    g_signal_connect(
        monitor, "changed",
        G_CALLBACK(+[](GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer self) {
          auto* watch = static_cast<RegistrationWatch*>(self);
          if (watch->configurationTimer_) return;
          // A rewrite is a burst of events: one look once it has settled.
          watch->configurationTimer_ = g_timeout_add(
              static_cast<guint>(kSettle.count()),
              [](gpointer self) -> gboolean {
                auto* watch = static_cast<RegistrationWatch*>(self);
                watch->configurationTimer_ = 0;
                watch->checkConfigurations();
                return G_SOURCE_REMOVE;
              },
              watch);
        }),
        this);
    configurationMonitors_.emplace(path, monitor);
  }
}

void RegistrationWatch::checkConfigurations() {
  Registrations now = folder_.current();
  std::vector<std::string> changed = changedRegistrations(toldCurrent_, now);
  toldCurrent_ = std::move(now);
  if (!changed.empty()) changed_(changed);
}

}  // namespace fm_host
