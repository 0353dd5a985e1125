#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace opener {

/// The variables by which a launch hands its startup to the program it
/// starts: each names one launch, which the new instance is not. A desktop
/// ties an X11 window to a launch's startup id and completes the sequence at
/// the first window that carries it; a used id handed on again ties nothing
/// or the wrong window. GIO_LAUNCHED_DESKTOP_FILE stays: it still names the
/// client's entry, by which docks tie windows.
inline constexpr std::string_view kLaunchVariables[] = {
    "DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN", "GIO_LAUNCHED_DESKTOP_FILE_PID"};

/// The environment `environment` (entries "NAME=value", in order) as a new
/// launch hands it on: without the entries of kLaunchVariables, every other
/// entry as it stands.
std::vector<std::string> newLaunchEnvironment(const std::vector<std::string>& environment);

}  // namespace opener
