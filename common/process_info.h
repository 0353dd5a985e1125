#pragma once

#include <string>

namespace common::process_info {

/// The absolute path of the running executable (the file itself: through a
/// symbolic link, the file the link names).
std::string executablePath();
/// Keeps element 0 of the process's argument vector (null when there is
/// none), made absolute against the working directory now and with its "."
/// and ".." segments removed by their text. Called first thing in main.
void recordElement0(const char* element0);
/// The path the process was started by: the element 0 recorded when it
/// names a path (it holds a '/'); otherwise (none recorded, empty, or a bare
/// name found on PATH, which says nothing about where) executablePath().
/// A client's executables may be links to the installed programs: the
/// bundle lies around the link, not around the file it names.
std::string startPath();
/// Whether the calling thread is the process's main (first) thread.
bool isMainThread();

}  // namespace common::process_info
