#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/system_error.h"

struct l_dbus;
struct l_dbus_message;

namespace launcher::system {

/// How long the whole set-up of the session bus may take: connecting,
/// authenticating, Hello and every match added with addMatchDuringSetUp,
/// up to completeSessionBusSetUp. A healthy bus answers in about a
/// millisecond; past this the process goes on without the bus.
inline constexpr std::chrono::milliseconds kSessionBusSetUpBound{1000};

/// The monotonic clock, in microseconds: the time base of the bus's timeouts.
uint64_t monotonicMicroseconds();

/// The process's connection to the session bus (ELL's l_dbus), opened on
/// first use and served by the main queue.
struct SessionBus {
  /// None when no session bus could be reached in time; the process keeps its reference.
  l_dbus* bus = nullptr;
  /// Why there is no connection.
  std::string error;
  /// False once the bus has closed the connection: nothing more is sent or received.
  bool open = false;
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
using SignalHandler = std::function<void(l_dbus_message* signal)>;

/// Sends the match to the session bus, to call `handler` for each signal it
/// selects once the bus has confirmed it, and returns without waiting (the
/// process can do other work while the bus answers). False, with the
/// connection dropped, when it could not be sent.
[[nodiscard]] bool addMatchDuringSetUp(const SignalMatch& match, SignalHandler handler);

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
    std::function<void(l_dbus_message* reply, const std::optional<BusError>& error)>;

/// Sends the method call `message` (its arguments set; it is taken) and
/// answers `handler` within `timeout`. Fails, with `handler` never called,
/// when it could not be sent (ENOTCONN: there is no open connection).
[[nodiscard]] common::Result<void> callWithTimeout(l_dbus_message* message,
                                                   std::chrono::microseconds timeout,
                                                   ReplyHandler handler);

/// The first argument of `message` when that is a string.
std::optional<std::string> firstStringArgument(l_dbus_message* message);

}  // namespace launcher::system
