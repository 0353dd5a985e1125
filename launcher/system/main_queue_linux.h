#pragma once

namespace launcher::system::main_queue {

/// Makes the main queue's event loop (ELL's l_main) on first use; every
/// other ELL object of the process needs it. Owned by the process.
void initialize();

}  // namespace launcher::system::main_queue
