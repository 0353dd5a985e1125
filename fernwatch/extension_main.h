#pragma once

namespace fernwatch {

/// The extension host's entry point. Creates the one FinderSync, then serves
/// the request on the command line: toolbar and menu answers go to standard
/// output, one line each; `open` chooses the item of the contextual menu
/// that matches its target and selection and waits (at most 10 s) until
/// every open request it caused has completed; `--serve` serves the session
/// bus. Returns the exit status: 0; 1 for an open that made no open request,
/// or one that failed or did not complete in time; 2 after the usage line
/// for a request it does not know.
int serveFinderRequests(int argc, char** argv);

}  // namespace fernwatch
