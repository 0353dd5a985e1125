#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the user is told when a folder chosen in a file manager could not be
// opened in its client: the texts, and the client's name and icon that the
// notification goes out under. The extension itself stays silent (each
// failure is a line in its log); the program that stands for the platform
// shows these: the file managers' host, and `Fernwatch open` for the file
// managers that run it.

namespace common::open_failure {

/// Why the open did not happen.
enum class Reason {
  noHandler,             // no application handles the client's scheme
  handlerFailed,         // the application for the scheme could not be started
  extensionUnreachable,  // the extension could not be reached, or did not answer
  extensionBusy,         // the extension refused: as many opens as it takes are under way
};

/// The client as its notifications show it.
struct ClientFace {
  std::string name;
  /// The icon file, an absolute path; "" for none.
  std::string icon;
  /// The client's desktop-file id without ".desktop" (the desktop-entry hint); "" for none.
  std::string desktopEntry;
  friend bool operator==(const ClientFace&, const ClientFace&) = default;
};

/// A notification's summary and body.
struct Message {
  std::string summary;
  std::string body;
  friend bool operator==(const Message&, const Message&) = default;
};

/// The summary `Could not open “<item>”` and the body `<client> could not open
/// “<item>”: <what happened>. <what to do>.` (what to do: register the bundle
/// again; for a busy extension, try again in a moment), the item named by the last
/// component of `itemPath` ("/" for the root); in the summary, which is plain
/// text, the name's control and bidirectional control characters are spaces
/// (text::plainTextShown). `scheme` is the client's URL
/// scheme (used by the first two reasons). Texts that are not UTF-8 are
/// repaired, so the message is always valid UTF-8; it never holds a bus's or
/// a system call's error text.
Message message(std::string_view clientName, std::string_view itemPath, Reason reason,
                std::string_view scheme);

/// `message` as a notification service with `capabilities` (its answer to
/// GetCapabilities) reads it: a service that reads bodies as markup
/// ("body-markup") gets the body escaped, so that a folder's name such as
/// "Work & Play" or "<b>" is shown as it is; the summary is plain text.
Message forService(const Message& message, const std::vector<std::string>& capabilities);

/// The client identifier of an extension's identifier: the text before its
/// ".FinderSync" suffix; none without it.
std::optional<std::string> clientIdentifier(std::string_view extensionIdentifier);

/// The face of the client `identifier`, from its registered desktop entry's
/// text (`desktopEntry`, none when there is no such file): Name= of its
/// [Desktop Entry] group, else `fallbackName`; as icon, the first of
/// `iconCandidates(<Icon= value>)` that `isFile` accepts, when Icon= is a
/// plain name. `desktopEntry` in the face is `identifier` when a desktop entry
/// was read, else "".
ClientFace clientFace(
    std::string_view identifier, const std::optional<std::string>& desktopEntry,
    std::string_view fallbackName,
    const std::function<std::vector<std::string>(const std::string&)>& iconCandidates,
    const std::function<bool(const std::string&)>& isFile);

/// clientFace on this machine now, from the registration in the first of
/// `dataFolders` (the user's data folder, then the system's) that holds
/// `applications/<identifier>.desktop`, as bundle-register writes it: its
/// entry, and its icon from that folder's `icons/hicolor/<size>/apps/`. A
/// user's own registration shadows the system's.
ClientFace registeredClientFace(const std::vector<std::string>& dataFolders,
                                std::string_view identifier, std::string_view fallbackName);

}  // namespace common::open_failure
