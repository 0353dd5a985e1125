#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"
#include "common/extension_protocol.h"
#include "fernwatch/finder_sync.h"

namespace fernwatch::extension_service {

/// How long the service lives without a request before it ends itself.
inline constexpr unsigned kDefaultIdleSeconds = 60;

/// One menu entry as the host shows it: its title and its symbol ("" for none).
struct MenuEntry {
  std::string title;
  std::string symbol;
  friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

/// The target and selection of a call, as paths: an empty target text means
/// none, an empty selection means none.
struct TargetAndSelection {
  std::string target;
  std::vector<std::string> selection;
};

/// The toolbar item: name, tooltip and image description (as `Fernwatch toolbar` prints it).
struct ToolbarItem {
  std::string name;
  std::string toolTip;
  std::string image;
};

/// The extension's watched directories, as paths.
std::vector<std::string> watchedDirectories(const FinderSync& extension);

ToolbarItem toolbarItem(const FinderSync& extension);

/// The entries of the menu of `kind`.
std::vector<MenuEntry> menu(const FinderSync& extension, fernwatch::MenuKind kind);

/// Builds the menu of `kind` and runs the action of its item `index` on
/// `items`, as Finder does when the user chooses it. False, with nothing
/// done, when the menu has no such item.
[[nodiscard]] bool choose(FinderSync& extension, fernwatch::MenuKind kind, uint32_t index,
                          const TargetAndSelection& items);

/// The most opens that the service lets wait for their completion at once; a
/// Choose beyond it is refused with an error reply (LimitsExceeded) and a log line.
inline constexpr int kMaxOpensInFlight = 8;

/// Why a path that arrived on the bus as a byte string (`bytes`, its
/// terminating NUL included) is refused; ok() when it is an absolute path
/// ending in its one NUL. `role` names the argument in the text ("target");
/// an empty path is allowed only where `mayBeEmpty` (a target: none).
common::Expected<void> checkPathArgument(std::string_view bytes, std::string_view role,
                                         bool mayBeEmpty);

/// The idle time of `--serve [--idle-seconds N]` (the command line that the
/// activation file runs), N a decimal number from 1; none for anything else.
std::optional<unsigned> parseServeArguments(const std::vector<std::string>& arguments);

/// The methods that serve() answers, one per row of its method table, in
/// the table's order.
std::vector<std::string> servedMethods();

/// Serves `extension` on the session bus under `busName` until no request
/// came for `idleSeconds` and no open is outstanding, or the name is lost.
/// Returns the exit status: 0 after that, 1 when the bus or the name could not
/// be had (one log line says which).
int serve(FinderSync& extension, const std::string& busName, unsigned idleSeconds);

}  // namespace fernwatch::extension_service
