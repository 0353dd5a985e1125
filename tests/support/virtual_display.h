#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace test_support {

/// An Xvfb server on a display number it picks itself, stopped on destruction.
class VirtualDisplay {
 public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  /// Whether Xvfb and xdotool are installed, so that such a display can be driven.
  static bool toolsInstalled();
  /// Whether the server runs; `name()` is then its DISPLAY value, such as ":5".
  bool running() const { return !name_.empty(); }
  const std::string& name() const { return name_; }

  /// Runs xdotool on this display with `arguments`; gives its output.
  RunResult xdotool(const std::vector<std::string>& arguments) const;
  /// The id of the first visible window titled exactly `title`, waiting for it
  /// to appear (at most `timeout`); "" when none came.
  std::string waitForWindow(const std::string& title,
                            std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  /// Clicks in the row of buttons along the bottom edge of window `id`, at
  /// `x` (a fraction of the window's width).
  void clickButtonRow(const std::string& id, double x) const;
  /// Clicks as clickButtonRow does until a window titled `title` appears, a
  /// few times at most: on a loaded machine a click that arrives while the
  /// window is still being laid out can be lost. The new window's id, or "".
  std::string clickButtonRowUntil(const std::string& id, double x, const std::string& title) const;
  /// Focuses window `id`, presses `keys`, then types `text` and presses `after`.
  void typeInto(const std::string& id, const std::vector<std::string>& keys,
                const std::string& text, const std::vector<std::string>& after) const;

 private:
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace test_support
