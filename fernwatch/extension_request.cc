/*
 * Turns the command line's words into a FinderRequest and produces the text that goes back to the
 * person who typed them. parseFinderRequest decides what is accepted; finderRequestProblem runs
 * only on what was refused and walks the same grammar again to name the offending word, so a
 * change to one needs the matching change in the other. The bundle test on the executable's path
 * steers both the --help note and the hint for a bare start. No state is kept between calls.
 */
#include "fernwatch/extension_request.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <string_view>

#include "common/absolute_path.h"
#include "common/bundle_layout.h"
#include "common/log.h"
#include "common/tool_options.h"
#include "fernwatch/extension_service.h"
#include "fernwatch/font.h"
#include "fernwatch/toolbar_menu.h"

namespace fernwatch {
namespace {

// Any decimal number names a kind; one beyond the type's range names its
// largest value, which is a kind like any other but 1.
std::optional<fernwatch::MenuKind> parseMenuKind(const std::string& text) {
  fernwatch::MenuKind kind = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), kind);
  // An overflowing number still has all its digits consumed, so this test comes before the range
  // test: 99999999999999999999 goes on to become the largest kind, while the same digits followed
  // by x are refused here.
  if (text.empty() || end != text.data() + text.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range)
    return std::numeric_limits<fernwatch::MenuKind>::max();
  if (error != std::errc()) return std::nullopt;
  return kind;
}

// Options are read in pairs, name then value, and the value is taken as it stands: `open --target
// --selected` has the target "--selected". A bare `open` is accepted, with neither target nor
// selection.
std::optional<FinderRequest> parseOpen(const std::vector<std::string>& args) {
  FinderRequest request;
  request.kind = FinderRequest::Kind::open;
  for (size_t i = 1; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return std::nullopt;
    // A second --target fails this condition and the next one, and so ends in the refusal below.
    if (args[i] == "--target" && !request.target) {
      request.target = args[i + 1];
    } else if (args[i] == "--selected") {
      request.selected.push_back(args[i + 1]);
    } else {
      return std::nullopt;
    }
  }
  return request;
}

// The host's short name of a standard weight constant; none for any other value.
std::optional<std::string_view> standardWeightName(FontWeight weight) {
  // The comparison is exact, so a weight that differs even slightly from a table row has no name
  // and is printed as a number.
  for (const fernwatch::WeightRow& row : fernwatch::kWeightTable) {
    if (row.weight == weight) return row.name;
  }
  return std::nullopt;
}

}  // namespace

std::optional<FinderRequest> parseFinderRequest(const std::vector<std::string>& args) {
  using Kind = FinderRequest::Kind;
  FinderRequest request;
  // No words at all is a valid request: the default kind, start.
  if (args.empty()) return request;
  const std::string& verb = args[0];
  if (verb == "toolbar" && args.size() == 1) {
    request.kind = Kind::toolbar;
    return request;
  }
  if (verb == "menu" && args.size() == 2) {
    auto kind = parseMenuKind(args[1]);
    if (!kind) return std::nullopt;
    request.kind = Kind::menu;
    request.menuKind = *kind;
    return request;
  }
  if (verb == "open") return parseOpen(args);
  if (verb == "observe" && args.size() == 3 && (args[1] == "begin" || args[1] == "end")) {
    request.kind = args[1] == "begin" ? Kind::observeBegin : Kind::observeEnd;
    request.path = args[2];
    return request;
  }
  return std::nullopt;
}

std::string finderRequestProblem(const std::vector<std::string>& args) {
  using common::quotedWord;
  // Reads the word before i as well, so i must be at least 1 and within args.
  auto unexpected = [&](size_t i) {
    return "unexpected argument " + quotedWord(args[i]) + " after " +
           common::escapedForLog(args[i - 1]);
  };
  // Besides answering accepted input, this guarantees that args[0] exists below, since an empty
  // list parses as start. The branches that follow also rely on it: a lone `toolbar`, for
  // instance, never gets as far as unexpected(1).
  if (parseFinderRequest(args) || extension_service::parseServeArguments(args)) {
    return "no problem";
  }
  const std::string& verb = args[0];
  if (verb == "toolbar") return unexpected(1);
  if (verb == "menu") {
    if (args.size() == 1) return "menu needs a KIND";
    if (args.size() > 2) return unexpected(2);
    return "the menu kind " + quotedWord(args[1]) + " is no decimal number";
  }
  if (verb == "open") {
    bool target = false;
    for (size_t i = 1; i < args.size(); i += 2) {
      bool isTarget = args[i] == "--target";
      if (!isTarget && args[i] != "--selected") {
        return "unknown argument " + quotedWord(args[i]) + " of open";
      }
      // The option's name is checked before its value, so `open --foo` is reported as an unknown
      // argument and not as a missing PATH.
      if (i + 1 >= args.size()) return args[i] + " needs a PATH";
      if (isTarget && target) return "open takes one --target";
      target = target || isTarget;
    }
    return "no problem";
  }
  if (verb == "observe") {
    if (args.size() == 1) return "observe needs begin or end and a PATH";
    if (args[1] != "begin" && args[1] != "end") {
      return quotedWord(args[1]) + " after observe is neither begin nor end";
    }
    if (args.size() == 2) return "observe " + args[1] + " needs a PATH";
    // Three words with begin or end would have parsed, so a fourth one exists here.
    return unexpected(3);
  }
  if (verb == "--serve") {
    // args[1] is read without a size check, which relies on parseServeArguments accepting
    // `--serve` alone.
    if (args[1] != "--idle-seconds") return unexpected(1);
    if (args.size() == 2) return "--idle-seconds needs a number of seconds";
    if (args.size() > 3) return unexpected(3);
    return "the idle time " + quotedWord(args[2]) + " is no whole number of seconds above 0";
  }
  if (verb.starts_with("-")) return "unknown option " + quotedWord(verb);
  return "unknown request " + quotedWord(verb);
}

bool liesInExtensionBundle(const std::string& executablePath) {
  auto executable = common::AbsolutePath::fromPath(executablePath);
  return common::bundle_layout::isInContentsMacOS(executable) &&
         common::bundle_layout::bundleOfExecutable(executable).path().ends_with(".appex");
}

std::string commandName(const char* element0) {
  std::string program = element0 && *element0 ? element0 : "Fernwatch";
  // Without a slash rfind gives npos, and adding 1 wraps it to 0, so the whole name is kept;
  // "/usr/bin/Fernwatch" is cut to "Fernwatch".
  return common::escapedForLog(program.substr(program.rfind('/') + 1));
}

std::optional<std::string> bareStartHint(const std::string& program,
                                         const std::vector<std::string>& arguments,
                                         bool standardErrorIsTerminal,
                                         const std::string& executablePath) {
  if (!arguments.empty() || !standardErrorIsTerminal || liesInExtensionBundle(executablePath)) {
    return std::nullopt;
  }
  return program + ": no request given, and this copy lies in no extension bundle; see " + program +
         " --help";
}

std::string extensionPlaceNote(const std::string& executablePath) {
  if (liesInExtensionBundle(executablePath)) {
    auto executable = common::AbsolutePath::fromPath(executablePath);
    return "This copy serves the extension bundle " +
           common::escapedForLog(common::bundle_layout::bundleOfExecutable(executable).path()) +
           ".\n";
  }
  return "This copy (" + common::escapedForLog(executablePath) +
         ") lies in no extension bundle: it reads no\n"
         "configuration and answers as the default \"Terminal\" extension. It belongs in a\n"
         "client's extension bundle, as\n"
         "<Client>.app/Contents/PlugIns/FinderSync.appex/Contents/MacOS/Fernwatch\n"
         "(see man Fernwatch).\n";
}

std::string finderRequestUsage(const std::string& programName) {
  // Callers drop the last character to lose the newline, so the text must end in exactly one.
  return "usage: " + programName +
         " [toolbar | menu KIND | open [--target PATH] [--selected PATH]... | observe begin|end "
         "PATH | --serve [--idle-seconds N] | --help | --version]\n";
}

std::string describeToolbarImage(const std::optional<SymbolImage>& image) {
  if (!image) return "-";
  std::string text = image->symbolName.empty() ? "-" : image->symbolName;
  const auto& configuration = image->symbolConfiguration;
  // Three fields are printed whenever there is an image, even one with an empty symbol name: "-
  // default default". A lone "-" means no image.
  if (!configuration) return text + " default default";
  char size[32];
  // %g drops trailing zeros: 16.0 prints as 16, 13.5 as 13.5.
  std::snprintf(size, sizeof size, "%g", configuration->pointSize);
  auto weight = standardWeightName(configuration->weight);
  if (weight) return text + " " + size + " " + std::string(*weight);
  char number[32];
  std::snprintf(number, sizeof number, "%g", configuration->weight);
  return text + " " + size + " " + number;
}

fernwatch::MenuKind menuKindForOpen(const FinderRequest& request) {
  // Presence counts, not content: `--target ""` still picks the container's menu, and a target
  // wins over any --selected given with it.
  return request.target ? fernwatch::kMenuForContainer : fernwatch::kMenuForItems;
}

}  // namespace fernwatch
