#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace launcher::system {

/// How long the whole set-up of the session bus may take: connecting,
/// authenticating, Hello and every match added with addMatchDuringSetUp,
/// up to completeSessionBusSetUp. A healthy bus answers in about a
/// millisecond; past this the process goes on without the bus.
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

/// Sends the match `rule` to the session bus, to call `callback` with
/// `userdata` for each matching message once the bus has confirmed it, and
/// returns without waiting (the process can do other work while the bus
/// answers). False, with the connection dropped, when it could not be sent.
[[nodiscard]] bool addMatchDuringSetUp(const std::string& rule, sd_bus_message_handler_t callback,
                                       void* userdata);

/// Waits until the bus has confirmed every match sent with
/// addMatchDuringSetUp, within what is left of kSessionBusSetUpBound (what
/// arrived meanwhile counts even past it). When the bound passes, the bus
/// fails or refuses a match, the connection is dropped (sessionBus().bus
/// becomes none) and false is returned.
[[nodiscard]] bool completeSessionBusSetUp();

/// The text of an error answer, as the other programs' bus library words it:
/// "GDBus.Error:<name>: <message>", or the local failure's own wording.
std::string busErrorDescription(const sd_bus_error* error);

}  // namespace launcher::system
