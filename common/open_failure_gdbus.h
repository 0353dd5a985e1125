#pragma once

#include <gio/gio.h>

#include <functional>

#include "common/open_failure.h"

namespace common::open_failure {

/// Tells the user `message` as a desktop notification under `client`'s
/// name and icon, on `connection`: the service is asked first whether it
/// reads bodies as markup (GetCapabilities), then told (Notify). Both calls
/// are asynchronous, each bounded by `timeoutMs`, and answered in the
/// thread-default main context; a service that is missing or refuses is
/// left alone, as nothing more can be said. `done`, when given, runs there
/// once the notice is told or cannot be.
void notifyUser(GDBusConnection* connection, const ClientFace& client, const Message& message,
                int timeoutMs, std::function<void()> done = {});

}  // namespace common::open_failure
