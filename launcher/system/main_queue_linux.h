#pragma once

#include <systemd/sd-event.h>

#include "common/system_error.h"

namespace launcher::system::main_queue {

/// The main queue's event loop (sd-event), made on first use; owned by the process.
sd_event* eventLoop();

/// Serves one turn of the main queue: waits up to `milliseconds` (-1: with
/// no bound) for a source, then serves the one that is ready. A signal ends
/// the wait early. Fails when the loop cannot wait or dispatch.
[[nodiscard]] common::Result<void> serveOneTurn(int milliseconds);

}  // namespace launcher::system::main_queue
