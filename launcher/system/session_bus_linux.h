#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace platform {

/// How long the whole set-up of the session bus may take: connecting,
/// authenticating, Hello and every match added with addMatchDuringSetUp. A
/// healthy bus answers in about a millisecond; past this the process goes on
/// without the bus.
inline constexpr std::chrono::milliseconds kSessionBusSetUpBound{1000};

/// The monotonic clock, in microseconds: the bus's own time base for timeouts.
uint64_t monotonicMicroseconds();

/// The process's connection to the session bus, opened on first use and
/// served by the main queue.
struct SessionBus {
  /// None when no session bus could be reached in time; the process keeps its reference.
  sd_bus* bus = nullptr;
  /// Why there is no connection.
  std::string error;
};

/// The session bus, connected once per process. A bus that goes away later
/// never ends the process.
SessionBus& sessionBus();

/// Adds the match `rule` on the session bus, calling `callback` with
/// `userdata` for each matching message, and waits for the bus to confirm it
/// within what is left of kSessionBusSetUpBound. When the bound passes or
/// the bus fails, the connection is dropped (sessionBus().bus becomes none)
/// and false is returned.
bool addMatchDuringSetUp(const std::string& rule, sd_bus_message_handler_t callback,
                         void* userdata);

/// The text of an error answer, as the other programs' bus library words it:
/// "GDBus.Error:<name>: <message>", or the local failure's own wording.
std::string busErrorDescription(const sd_bus_error* error);

}  // namespace platform
