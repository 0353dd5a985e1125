#pragma once

#include <functional>
#include <optional>
#include <string>

#include "fernwatch/url.h"

namespace fernwatch::url_opening {

/// The application that handled an open request (NSRunningApplication).
struct RunningApplication {
  /// Here the handler's desktop-file id without ".desktop"; none when unknown.
  std::optional<std::string> bundleIdentifier;
};

/// Why an open request failed.
struct OpenError {
  std::string localizedDescription;
};

/// How to open (NSWorkspaceOpenConfiguration); the default one asks for nothing special.
struct OpenConfiguration {};

/// Called once per open request: with the application that handled the URL,
/// or with the error that ended the request.
using OpenCompletion =
    std::function<void(std::optional<RunningApplication>, std::optional<OpenError>)>;

/// Hands `url` to the application registered for its scheme (the default
/// handler of x-scheme-handler/<scheme>) and returns at once. `completion` is
/// called exactly once, later, from the main context of the calling thread.
void openURL(const URL& url, const OpenConfiguration& configuration, OpenCompletion completion);

/// The open requests whose completion has not run yet.
int outstandingOpenRequests();

/// The open requests this process has made.
int startedOpenRequests();

/// The open requests of this process whose completion reported an error.
int failedOpenRequests();

}  // namespace fernwatch::url_opening
