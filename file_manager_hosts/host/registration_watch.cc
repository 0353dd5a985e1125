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

RegistrationWatch::RegistrationWatch(const std::vector<std::string>& folders, Log log,
                                     Changed changed, std::chrono::milliseconds interval)
    : log_(std::move(log)), changed_(std::move(changed)), interval_(interval) {
  for (const auto& folder : folders) folders_.push_back({ActivationFolder(folder, log_), {}, {}});
  known_ = scanFolders();
  ++scans_;
  lastScan_ = Clock::now();
  for (auto& watched : folders_) {
    if (watched.folder.present()) watched.lastPresent = lastScan_;
  }
  toldCurrent_ = current();
  watchConfigurations();
  for (auto& watched : folders_) {
    const std::string& folder = watched.folder.path();
    g_autoptr(GFile) file = g_file_new_for_path(folder.c_str());
    g_autoptr(GError) error = nullptr;
    watched.monitor.reset(
        g_file_monitor_directory(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, &error));
    if (!watched.monitor) {
      log_("cannot watch " + folder +
           ", so registrations there show only once the file manager starts again: " +
           error->message);
      continue;
    }
    g_signal_connect(watched.monitor.get(), "changed", G_CALLBACK(folderChanged), this);
  }
}

RegistrationWatch::~RegistrationWatch() {
  if (timer_) g_source_remove(timer_);
  if (configurationTimer_) g_source_remove(configurationTimer_);
  for (auto& [path, monitor] : configurationMonitors_) {
    g_signal_handlers_disconnect_by_data(monitor.get(), this);
    (void)g_file_monitor_cancel(monitor.get());
  }
  for (auto& watched : folders_) {
    if (!watched.monitor) continue;
    g_signal_handlers_disconnect_by_data(watched.monitor.get(), this);
    // Whether it was still watching does not matter: it watches no more.
    (void)g_file_monitor_cancel(watched.monitor.get());
  }
}

Registrations RegistrationWatch::scanFolders() {
  std::vector<Registrations> layers;
  for (auto& watched : folders_) layers.push_back(watched.folder.scan());
  return firstOfEachName(layers);
}

Registrations RegistrationWatch::current() const {
  std::vector<Registrations> layers;
  for (const auto& watched : folders_) layers.push_back(watched.folder.current());
  return firstOfEachName(layers);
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
  Registrations now = scanFolders();
  ++scans_;
  lastScan_ = Clock::now();
  std::vector<std::string> changed = changedRegistrations(known_, now);
  known_ = std::move(now);
  // GIO looks for a folder that is gone only every 4 s: for a while after it
  // went, it is looked for here once a second, so that one made again shows
  // within a second. A folder that never was is left to GIO, with no timer.
  bool lookAgain = false;
  for (auto& watched : folders_) {
    if (watched.folder.present()) {
      watched.lastPresent = lastScan_;
    } else if (watched.lastPresent && lastScan_ - *watched.lastPresent < kLookForGoneFolder) {
      lookAgain = true;
    }
  }
  if (lookAgain) scheduleScan();
  // What the extensions compute their answers from may have changed too.
  Registrations current = this->current();
  for (const auto& name : changedRegistrations(toldCurrent_, current)) {
    if (!std::binary_search(changed.begin(), changed.end(), name)) changed.push_back(name);
  }
  std::sort(changed.begin(), changed.end());
  toldCurrent_ = std::move(current);
  watchConfigurations();
  if (!changed.empty()) changed_(changed);
}

void RegistrationWatch::watchConfigurations() {
  // Only the files of the registrations shown: a shadowed one's are not read.
  std::vector<std::string> files;
  Registrations shadowing;
  for (const auto& watched : folders_) {
    for (auto& file : watched.folder.configurationFiles(shadowing)) files.push_back(file);
    shadowing = firstOfEachName({shadowing, watched.folder.last()});
  }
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
  Registrations now = current();
  std::vector<std::string> changed = changedRegistrations(toldCurrent_, now);
  toldCurrent_ = std::move(now);
  if (!changed.empty()) changed_(changed);
}

}  // namespace fm_host
