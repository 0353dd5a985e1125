#pragma once

#include "common/system_error.h"

namespace launcher::system::main_queue {

/// Makes the main queue's event loop (ELL's l_main) on first use; every
/// other ELL object of the process needs it. Owned by the process.
void initialize();

/// Serves one turn of the main queue: waits up to `milliseconds` (-1: with
/// no bound; 0 while async handlers wait) for a source, then serves every
/// source that is ready. A signal ends the wait early. Fails when the loop
/// cannot wait, which ELL's own turn would pass over in silence.
[[nodiscard]] common::Result<void> serveOneTurn(int milliseconds);

}  // namespace launcher::system::main_queue
