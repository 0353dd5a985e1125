#pragma once

#include <optional>
#include <string>
#include <vector>

#include "fernwatch/image.h"
#include "fernwatch/menu.h"

namespace fernwatch {

/// One Finder request, as the extension host takes it from its command line.
struct FinderRequest {
  enum class Kind { start, toolbar, menu, open, observeBegin, observeEnd };
  Kind kind = Kind::start;
  fernwatch::MenuKind menuKind = 0;   // menu
  std::optional<std::string> target;  // open: --target
  std::vector<std::string> selected;  // open: --selected, in order
  std::string path;                   // observe
};

/// Reads the request from the arguments after element 0:
///   (nothing) | toolbar | menu KIND | open [--target PATH] [--selected PATH]...
///   | observe begin PATH | observe end PATH
/// None for anything else (KIND is a decimal unsigned number; --target at most once).
std::optional<FinderRequest> parseFinderRequest(const std::vector<std::string>& arguments);

/// What is wrong with `arguments` (after element 0), which neither
/// parseFinderRequest nor the service's `--serve [--idle-seconds N]` takes:
/// one phrase that names the word in question.
std::string finderRequestProblem(const std::vector<std::string>& arguments);

/// Where the extension executable at `executablePath` belongs, for --help:
/// the extension bundle it serves when it lies in one
/// (<X>.appex/Contents/MacOS/<name>), else where it belongs.
std::string extensionPlaceNote(const std::string& executablePath);

/// Whether the extension executable at `executablePath` lies in an extension
/// bundle (<X>.appex/Contents/MacOS/<name>).
bool liesInExtensionBundle(const std::string& executablePath);

/// The name the command line goes by in its lines: element 0's last
/// component, "Fernwatch" when there is none.
std::string commandName(const char* element0);

/// The line (without its newline) that the command line adds on standard
/// error after the start-up log of a run with no `arguments`, for a person
/// at a terminal who typed the template's name: none unless standard error
/// is a terminal and the copy at `executablePath` lies in no extension bundle.
std::optional<std::string> bareStartHint(const std::string& program,
                                         const std::vector<std::string>& arguments,
                                         bool standardErrorIsTerminal,
                                         const std::string& executablePath);

/// The usage line for a program called `programName`, newline included.
std::string finderRequestUsage(const std::string& programName);

/// The toolbar image as the host prints it: "<symbol> <point size> <weight>",
/// with "default" for a size and weight that no configuration sets. A
/// standard weight is printed under its short name ("ultralight" .. "black"),
/// any other as a number.
std::string describeToolbarImage(const std::optional<SymbolImage>& image);

/// The contextual menu an open request chooses from: Finder offers the
/// container's menu for a target, the items' menu otherwise.
fernwatch::MenuKind menuKindForOpen(const FinderRequest& request);

}  // namespace fernwatch
