#pragma once

#include <string>
#include <vector>

namespace registration {

/// Thunar (also as a daemon) and PCManFM-Qt (also drawing the desktop) read
/// their actions only when they start, and Caja its toolbar's items: one
/// line for each of them that runs now on this user's folders, saying when
/// it shows a registration's change, and how.
std::vector<std::string> fileManagerRestartNotes();

}  // namespace registration
