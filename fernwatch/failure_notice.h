#pragma once

#include "common/open_failure.h"

// What `Fernwatch open` shows when the open it was asked for failed: it
// stands for the platform for the file managers that run it (Thunar,
// Dolphin, PCManFM-Qt), and the platform, not the extension, tells the user.

namespace fernwatch {

/// Shows `message` as a desktop notification under `client`'s name and
/// icon, waiting at most a few seconds for the notification service. Without
/// a session bus or a service nothing is shown, and nothing more is said.
void showFailureNotice(const common::open_failure::ClientFace& client,
                       const common::open_failure::Message& message);

}  // namespace fernwatch
