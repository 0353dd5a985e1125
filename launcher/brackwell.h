#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/absolute_path.h"
#include "launcher/launcher_state.h"
#include "launcher/notify/notification_payload.h"

/// The launcher: every operation is a static member. Above each group, the
/// file that holds its bodies.
struct Brackwell {
  // launcher/main.cc
  /// The start-up sequence for the argument vector `argc`/`argv`; a restart
  /// runs the command at `restartCommandPath`. Never returns.
  [[noreturn]] static void main(int argc, char** argv, const char* restartCommandPath);

  // launcher/notification_relay_setup.cc
  /// Relays every notification posted as "com.zephrane.postNotification" to
  /// the desktop's notification service, under this application's name.
  /// Writes nothing and reports no failure.
  static void setupNotificationRelay();
  /// Shows `payload` as a banner with the default sound; a failure is written
  /// as one "Notification error: ..." line.
  static void postNotification(launcher::notify::NotificationPayload payload);

  // launcher/factory_location.cc
  /// The factory's Varnhold executable, found through the application registry.
  static std::optional<common::AbsolutePath> findVarnholdExecutable();
  /// The first executable candidate inside the factory bundle at `factoryURL`.
  static std::optional<common::AbsolutePath> getFactoryExecutable(
      const common::AbsolutePath& factoryURL);
  /// Whether the bundle at `at` looks like a factory installation (existence only).
  static bool validateFactory(const common::AbsolutePath& at);

  // launcher/factory_not_found_dialogs.cc
  /// Asks the user to locate the factory; the Varnhold executable inside the
  /// located factory, or absent. Main thread only: a call from any other
  /// thread stops the process.
  static std::optional<common::AbsolutePath> showFactoryNotFoundDialog();
  /// The "Zephrane Not Found" alert, then the open panel; runs modally.
  static std::optional<common::AbsolutePath> showFactoryNotFoundDialogImpl();
  /// The open panel; a factory bundle that passed validateFactory, which is
  /// then remembered in the user defaults, or absent.
  static std::optional<common::AbsolutePath> promptUserToLocateFactoryImpl();

  // launcher/launch_as_supervisor_linux.cc
  /// Starts `executable` as the child under the identity of `bundlePath`,
  /// with the launcher's own arguments (element 0 included) passed on, and
  /// supervises it. Never returns.
  [[noreturn]] static void launchAsSupervisor(const common::AbsolutePath& executable,
                                              const common::AbsolutePath& bundlePath);
  // launcher/supervision_linux.cc
  /// Opens a new instance of the client, then terminates the child and the
  /// launcher with status 0. When the restart command cannot start or
  /// fails, it writes one line and returns, leaving the child running.
  static void performRestartSync();
};
