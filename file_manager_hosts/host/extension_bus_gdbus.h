#pragma once

#include <gio/gio.h>

#include <chrono>

#include "common/owned.h"
#include "file_manager_hosts/host/extension_host.h"

namespace fm_host {

/// The extension calls over a D-Bus connection. Menu and watched-directory
/// calls are made on a main context of this object's own, so that waiting for
/// them never runs the file manager's other callbacks; a reply that comes
/// after the caller stopped waiting is delivered at the next pump().
class GDBusExtensionBus : public ExtensionBus {
 public:
  /// `callTimeout` bounds each call, D-Bus activation of the extension included.
  GDBusExtensionBus(GDBusConnection* connection, std::chrono::milliseconds callTimeout);
  ~GDBusExtensionBus() override;
  GDBusExtensionBus(const GDBusExtensionBus&) = delete;
  GDBusExtensionBus& operator=(const GDBusExtensionBus&) = delete;

  void watchedDirectories(const std::string& extension,
                          Reply<std::vector<std::string>> reply) override;
  void menu(const MenuQuestion& question, Reply<std::vector<ExtensionItem>> reply) override;
  void choose(const MenuEntry& entry, Done done) override;
  void pump(Clock::time_point deadline, const std::function<bool()>& settled) override;

 private:
  /// Calls `method` of `extension` on `context`, or, with none, on the
  /// thread's default context; `count` counts the call until its handler
  /// has run. A name that GDBus would refuse fails from `context` (with
  /// none, the default context), as a failed call would. `parameters`, when
  /// floating, is taken. The handler borrows the reply for its call.
  void call(const std::string& extension, const char* method, GVariant* parameters,
            const char* replyType, GMainContext* context, int& count,
            std::function<void(common::Expected<GVariant*> reply)> handler);

  common::Owned<GDBusConnection, g_object_unref> connection_;
  std::chrono::milliseconds callTimeout_;
  common::Owned<GMainContext, g_main_context_unref> context_;
  common::Owned<GCancellable, g_object_unref> cancellable_;
  int calls_ = 0;    // made on context_, not yet delivered
  int choices_ = 0;  // made on the default context, not yet delivered
};

}  // namespace fm_host
