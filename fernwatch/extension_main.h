#pragma once

#include <functional>
#include <memory>

#include "fernwatch/extension_request.h"
#include "fernwatch/finder_sync_base.h"

namespace platform {

/// The extension machinery (NSExtensionMain). Creates the one object of the
/// principal class through `principalClass`, then serves the request on the
/// command line: toolbar and menu answers go to standard output, one line
/// each; `open` makes the paths Finder's target and selection, chooses the
/// item of the matching contextual menu and waits (at most 10 s) until every
/// open request it caused has completed. Returns the exit status: 0; 1 for
/// an open that made no open request, or one that failed or did not complete
/// in time; 2 after the usage line for a request it does not know.
int NSExtensionMain(int argc, char** argv,
                    const std::function<std::unique_ptr<FIFinderSync>()>& principalClass);

}  // namespace platform
