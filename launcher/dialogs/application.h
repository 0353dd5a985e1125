#pragma once

#include <optional>
#include <string>
#include <vector>

namespace launcher::dialogs {

/// Stand-in for NSApplication: the process's one application object, its
/// link to the desktop. On Linux the dialogs are shown by a small GTK program
/// carried inside this executable; the application object holds it, ready to
/// run, so that a process that never shows a dialog never loads a GUI toolkit.
class Application {
 public:
  /// The application object, made on first use.
  static Application& shared();

  /// How a run of the dialog program went.
  struct Run {
    /// What it wrote to standard output when it ended with status 0; none
    /// when it could not be run or did not answer.
    std::optional<std::string> output;
    /// Why it showed nothing although a display is named
    /// (dialog_program::notShownReason); none otherwise.
    std::optional<std::string> notShownReason;
  };

  /// Runs the dialog program with `arguments` (element 0 excluded) and waits
  /// for its end.
  Run runDialogProgram(const std::vector<std::string>& arguments) const;

 private:
  Application();
  /// A read-only descriptor of the sealed in-memory copy of the program; -1 when unavailable.
  int programFd_ = -1;
};

}  // namespace launcher::dialogs
