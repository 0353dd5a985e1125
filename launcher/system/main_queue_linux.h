#pragma once

#include <systemd/sd-event.h>

namespace launcher::system::main_queue {

/// The main queue's event loop, made on first use; owned by the process.
sd_event* eventLoop();

}  // namespace launcher::system::main_queue
