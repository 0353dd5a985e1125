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
  /// No application handles the URL's scheme (rather than one that did
  /// but could not be started).
  bool noHandler = false;
};

/// How to open (NSWorkspaceOpenConfiguration); the default one asks for nothing special.
struct OpenConfiguration {};

/// Called once per open request: with the application that handled the URL,
/// or with the error that ended the request.
using OpenCompletion =
    std::function<void(std::optional<RunningApplication>, std::optional<OpenError>)>;

/// Has this process open URLs without GIO's remote file systems (GVfs),
/// which the opens never need: left to itself, GIO sets them up on the first
/// open, with calls to their daemon that a busy or hung daemon makes the
/// user wait for. The programs an open starts still get the desktop's file
/// systems. Call it first thing in main, while the process has one thread.
void useLocalFileSystemOnly();

/// Hands `url` to the application registered for its scheme (the default
/// handler of x-scheme-handler/<scheme>) and returns at once. `completion` is
/// called exactly once, later, from the main context of the calling thread.
void openURL(const URL& url, const OpenConfiguration& configuration, OpenCompletion completion);

/// While one lives, on this thread, every open request made is also
/// reported to `report` once it has completed, after its completion: the
/// platform's own record of how an open it was asked for went, which the
/// caller's completion does not see. Watches nest; the innermost one is told.
class OutcomeWatch {
 public:
  using Report = std::function<void(const URL& url, std::optional<OpenError> error)>;
  explicit OutcomeWatch(Report report);
  ~OutcomeWatch();
  OutcomeWatch(const OutcomeWatch&) = delete;
  OutcomeWatch& operator=(const OutcomeWatch&) = delete;

  /// The open requests made while this watch was the innermost one.
  int requestsMade() const { return requests_; }

 private:
  friend void openURL(const URL&, const OpenConfiguration&, OpenCompletion);
  Report report_;
  int requests_ = 0;
  OutcomeWatch* outer_;
};

/// The open requests whose completion has not run yet.
int outstandingOpenRequests();

/// The open requests this process has made.
int startedOpenRequests();

/// The open requests of this process whose completion reported an error.
int failedOpenRequests();

}  // namespace fernwatch::url_opening
