#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/finder_sync.h"

namespace platform {

/// One Finder request, as the extension host takes it from its command line.
struct FinderRequest {
  enum class Kind { start, toolbar, menu, open, observeBegin, observeEnd };
  Kind kind = Kind::start;
  FIMenuKind menuKind = 0;            // menu
  std::optional<std::string> target;  // open: --target
  std::vector<std::string> selected;  // open: --selected, in order
  std::string path;                   // observe
};

/// Reads the request from the arguments after element 0:
///   (nothing) | toolbar | menu KIND | open [--target PATH] [--selected PATH]...
///   | observe begin PATH | observe end PATH
/// None for anything else (KIND is a decimal unsigned number; --target at most once).
std::optional<FinderRequest> parseFinderRequest(const std::vector<std::string>& arguments);

/// The usage line for a program called `programName`, newline included.
std::string finderRequestUsage(const std::string& programName);

/// The toolbar image as the host prints it: "<symbol> <point size> <weight>",
/// with "default" for a size and weight that no configuration sets.
std::string describeToolbarImage(const std::optional<NSImage>& image);

/// The extension machinery (NSExtensionMain). Creates the one object of the
/// principal class through `principalClass`, then serves the request on the
/// command line: toolbar and menu answers go to standard output, one line
/// each; `open` makes the paths Finder's target and selection, chooses the
/// item of the matching contextual menu and waits (at most 10 s) until every
/// open request it caused has completed. Returns the exit status: 0, or 2
/// after the usage line for a request it does not know.
int NSExtensionMain(int argc, char** argv,
                    const std::function<std::unique_ptr<FIFinderSync>()>& principalClass);

}  // namespace platform
