#pragma once

#include <string>

namespace common::process_info {

/// The absolute path of the running executable (the file itself: through a
/// symbolic link, the file the link names).
std::string executablePath();
/// How a bare name in element 0 (no '/') is taken: as a path relative to
/// the working directory (the launcher's rule for deriving its bundle), or
/// as a name found on PATH, which says nothing about where the program is.
enum class BareName { relativePath, foundOnPath };
/// Keeps element 0 of the process's argument vector (null when there is
/// none), made absolute against the working directory now and with its "."
/// and ".." segments removed by their text. Called first thing in main.
void recordElement0(const char* element0, BareName bareName = BareName::foundOnPath);
/// The path the process was started by: the element 0 recorded when it
/// names a path; otherwise (none recorded, empty, or a bare name taken as
/// found on PATH) executablePath().
/// A client's executables may be links to the installed programs: the
/// bundle lies around the link, not around the file it names.
std::string startPath();
/// Whether the calling thread is the process's main (first) thread.
bool isMainThread();

}  // namespace common::process_info
