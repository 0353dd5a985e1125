#include "fernwatch/extension_request.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <string_view>

#include "fernwatch/font.h"
#include "fernwatch/toolbar_menu.h"

namespace fernwatch {
namespace {

// Any decimal number names a kind; one beyond the type's range names its
// largest value, which is a kind like any other but 1.
std::optional<fernwatch::MenuKind> parseMenuKind(const std::string& text) {
  fernwatch::MenuKind kind = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), kind);
  if (text.empty() || end != text.data() + text.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range)
    return std::numeric_limits<fernwatch::MenuKind>::max();
  if (error != std::errc()) return std::nullopt;
  return kind;
}

std::optional<FinderRequest> parseOpen(const std::vector<std::string>& args) {
  FinderRequest request;
  request.kind = FinderRequest::Kind::open;
  for (size_t i = 1; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return std::nullopt;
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
  for (const fernwatch::WeightRow& row : fernwatch::kWeightTable) {
    if (row.weight == weight) return row.name;
  }
  return std::nullopt;
}

}  // namespace

std::optional<FinderRequest> parseFinderRequest(const std::vector<std::string>& args) {
  using Kind = FinderRequest::Kind;
  FinderRequest request;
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

std::string finderRequestUsage(const std::string& programName) {
  return "usage: " + programName +
         " [toolbar | menu KIND | open [--target PATH] [--selected PATH]... | observe begin|end "
         "PATH | --serve [--idle-seconds N] | --help | --version]\n";
}

std::string describeToolbarImage(const std::optional<SymbolImage>& image) {
  if (!image) return "-";
  std::string text = image->symbolName.empty() ? "-" : image->symbolName;
  const auto& configuration = image->symbolConfiguration;
  if (!configuration) return text + " default default";
  char size[32];
  std::snprintf(size, sizeof size, "%g", configuration->pointSize);
  auto weight = standardWeightName(configuration->weight);
  if (weight) return text + " " + size + " " + std::string(*weight);
  char number[32];
  std::snprintf(number, sizeof number, "%g", configuration->weight);
  return text + " " + size + " " + number;
}

fernwatch::MenuKind menuKindForOpen(const FinderRequest& request) {
  return request.target ? fernwatch::kMenuForContainer : fernwatch::kMenuForItems;
}

}  // namespace fernwatch
