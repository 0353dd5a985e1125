#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/owned.h"
#include "common/system_error.h"

namespace launcher::system {

/// A reference to a bus message, released with it.
using BusMessage = common::Owned<sd_bus_message, sd_bus_message_unref>;
/// A reference to a bus slot (a call's pending answer, a match), released with it.
using BusSlot = common::Owned<sd_bus_slot, sd_bus_slot_unref>;
/// A connection that is closed, without flushing, as its reference goes.
using ClosingBus = common::Owned<sd_bus, sd_bus_close_unref>;

/// How long the whole set-up of the session bus may take: connecting,
/// authenticating, Hello and every match added with addMatchDuringSetUp,
/// up to completeSessionBusSetUp. A healthy bus answers in about a
/// millisecond; past this the process goes on without the bus.
inline constexpr std::chrono::milliseconds kSessionBusSetUpBound{1000};

/// The monotonic clock, in microseconds: the time base of the bus's timeouts.
uint64_t monotonicMicroseconds();

/// The process's connection to the session bus (sd-bus), opened on first
/// use and served by the main queue. It never blocks: the socket is read
/// and written without waiting, end of file is an error, a message is
/// bounded, and descriptor passing is not negotiated (a message that
/// carries one never reaches the process).
struct SessionBus {
  /// None when no session bus could be reached in time; the process keeps its reference.
  sd_bus* bus = nullptr;
  /// Why there is no connection.
  std::string error;
};

/// The session bus, connected once per process. A bus that goes away later
/// never ends the process.
SessionBus& sessionBus();

/// The signals that a match selects: every field that is not empty must be
/// equal (`arg0` to the first argument, when that is a string).
struct SignalMatch {
  std::string sender;
  std::string path;
  std::string interface;
  std::string member;
  std::string arg0;
};

/// The bus's match rule for `match`: "type='signal'" and each field given.
std::string matchRule(const SignalMatch& match);

/// Called with each signal that its match selects.
using SignalHandler = std::function<void(sd_bus_message* signal)>;

/// Sends the match to the session bus, to call `handler` for each signal it
/// selects once the bus has confirmed it, and returns without waiting (the
/// process can do other work while the bus answers). False, with the
/// connection dropped, when it could not be sent.
[[nodiscard]] bool addMatchDuringSetUp(const SignalMatch& match, SignalHandler handler);

/// Calls `handler` for each signal that this process receives and `match`
/// selects (its sender, path, interface and member; arg0 is not looked at),
/// without asking the bus for any: a local match, installed at once with no
/// round trip. It sees what arrives anyway, such as the signals that a
/// service addresses to this process. False when there is no connection.
[[nodiscard]] bool addLocalMatch(const SignalMatch& match, SignalHandler handler);

/// Asks the bus to send this process the signals that `match` selects (a
/// sender given by its well-known name stands for that name's owner, as the
/// bus resolves it), and returns without waiting for the bus's answer: a
/// local match (addLocalMatch) handles what arrives. A refusal or a failure
/// to send leaves the process without those signals and is not reported.
void askForSignals(const SignalMatch& match);

/// Waits until the bus has confirmed every match sent with
/// addMatchDuringSetUp, within what is left of kSessionBusSetUpBound (what
/// arrived meanwhile counts even past it). When the bound passes, the bus
/// fails or refuses a match, the connection is dropped (sessionBus().bus
/// becomes none) and false is returned.
[[nodiscard]] bool completeSessionBusSetUp();

/// An error answer: its D-Bus error name and message.
struct BusError {
  std::string name;
  std::string message;
  friend bool operator==(const BusError&, const BusError&) = default;
};

/// The error of a call the bus library ends itself: its timeout passed, or
/// the connection closed before the answer came.
inline const BusError kCallTimedOut{"org.freedesktop.DBus.Error.NoReply", "Method call timed out"};
inline const BusError kConnectionTerminated{"org.freedesktop.DBus.Error.NoReply",
                                            "Connection terminated"};

/// The text of an error answer, as the other programs' bus library words it:
/// "GDBus.Error:<name>: <message>", or the local failure's own wording.
std::string busErrorDescription(const BusError& error);

/// Called once on the main queue with a call's answer: the reply, or none
/// with the error (an error answer, kCallTimedOut, kConnectionTerminated).
using ReplyHandler =
    std::function<void(sd_bus_message* reply, const std::optional<BusError>& error)>;

/// Sends the method call `message` (its arguments set; it is taken) and
/// answers `handler` within `timeout`. Fails, with `handler` never called,
/// when it could not be sent (ENOTCONN: there is no open connection).
[[nodiscard]] common::Result<void> callWithTimeout(BusMessage message,
                                                   std::chrono::microseconds timeout,
                                                   ReplyHandler handler);

/// The first argument of `message` when that is a string: a view into the
/// message, valid while the message lives (nothing is copied).
std::optional<std::string_view> firstStringArgument(sd_bus_message* message);

/// The address of the user's session bus: DBUS_SESSION_BUS_ADDRESS as it
/// stands (the bus library unescapes it), else `unix:path=` and
/// `$XDG_RUNTIME_DIR/bus` escaped as the D-Bus address rules say; none
/// without either.
std::optional<std::string> sessionBusAddress();

/// `value` escaped for a D-Bus address: every byte but the optionally
/// escaped ones (`[-0-9A-Za-z_/.\*]`) as `%` and two hex digits.
std::string escapedAddressValue(std::string_view value);

}  // namespace launcher::system
