#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/dialogs/alert.h"

// What the launcher and its dialog program (tools/dialogs) agree on. The
// program is started with one dialog on its command line, shows it, and
// writes the reply to its standard output before it ends:
//   alert       "alert" STYLE MESSAGE INFORMATIVE [BUTTON...]
//   open panel  "open-panel" TITLE MESSAGE PROMPT MULTIPLE DIRECTORIES FILES [TYPE...]
//   reply       RESPONSE "\n" [PATH]   (the path runs to the end of the output)
// It keeps its standard input open only to notice that the launcher is gone.

namespace launcher::dialogs::dialog_program {

/// The program's exit status when no display can be opened.
inline constexpr int kNoDisplayStatus = 3;
/// The program's exit status for a command line it does not understand.
inline constexpr int kUsageStatus = 2;

/// The command line (without element 0) that shows `alert` / `panel`.
std::vector<std::string> alertArguments(const Alert& alert);
std::vector<std::string> openPanelArguments(const OpenPanel& panel);

/// Reads a command line back; none when it is not one of the two forms.
std::optional<Alert> parseAlertArguments(const std::vector<std::string>& arguments);
std::optional<OpenPanel> parseOpenPanelArguments(const std::vector<std::string>& arguments);

/// A reply: the modal response and, for a confirmed open panel, the path.
struct Reply {
  ModalResponse response = kModalResponseAbort;
  std::optional<std::string> path;
  friend bool operator==(const Reply&, const Reply&) = default;
};
std::string formatReply(const Reply& reply);
/// None unless `output` is exactly a reply.
std::optional<Reply> parseReply(std::string_view output);

/// Whether the open panel lets the person choose the item at `path`.
bool panelAccepts(const OpenPanel& panel, std::string_view path, bool isDirectory);
/// Whether every choosable item is a folder (bundles count as folders on disk),
/// so that the panel works in folder-choosing mode.
bool panelChoosesFoldersOnly(const OpenPanel& panel);

/// The loader's exit status when the program cannot start (a library missing).
inline constexpr int kCannotStartStatus = 127;

/// Why the program showed no dialog at all, for a person who expects one:
/// none unless a display is named (`displays`: the values of WAYLAND_DISPLAY
/// and DISPLAY that are set and not empty, in that order) and the program
/// could not start (`exitStatus` kCannotStartStatus; the loader said why in
/// `firstErrorLine`) or could not open the display (kNoDisplayStatus).
std::optional<std::string> notShownReason(int exitStatus, std::string_view firstErrorLine,
                                          const std::vector<std::string>& displays);

}  // namespace launcher::dialogs::dialog_program
