/*
 * Runs the extension for one command line. NSExtensionMain first asks whether the arguments
 * request the long-lived bus service; otherwise they are parsed into one FinderRequest, and only a
 * request that parses leads to the principal object being created and called. Answers go to
 * standard output, while the usage line goes to standard error. An open request also turns the
 * default GLib main context until its work is done or time runs out.
 */
#include <glib.h>

#include <charconv>
#include <cstdio>
#include <iostream>

#include "platform/bundle.h"
#include "platform/extension_main.h"
#include "platform/extension_service.h"
#include "platform/log.h"
#include "platform/workspace.h"

namespace platform {
namespace {

// An open request is answered within moments; a handler that never reports
// must not keep the host alive.
constexpr guint kOpenWaitSeconds = 10;

// The whole text must be the number: "12x" stops at "x" before the end and is refused, as are an
// empty text and a value too large for the type.
std::optional<FIMenuKind> parseMenuKind(const std::string& text) {
  FIMenuKind kind = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), kind);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return kind;
}

std::optional<FinderRequest> parseOpen(const std::vector<std::string>& args) {
  FinderRequest request;
  request.kind = FinderRequest::Kind::open;
  // Element 0 is the verb, and options come in pairs after it. An option left without its value,
  // as in "open --target", makes the request unknown.
  for (size_t i = 1; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return std::nullopt;
    // A second --target fails this test and ends in the last branch, which refuses the request.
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

void waitForOpenCompletions() {
  bool timedOut = false;
  guint timer = g_timeout_add_seconds(
      kOpenWaitSeconds,
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &timedOut);
  // Each iteration blocks until a source is ready. The timer is such a source, so the wait ends
  // even if nothing else happens.
  while (workspace::outstandingOpenRequests() > 0 && !timedOut) {
    g_main_context_iteration(nullptr, TRUE);
  }
  // A timer that fired has already removed itself. One still pending must go before returning,
  // because it holds the address of the local flag.
  if (!timedOut) g_source_remove(timer);
}

void serveOpen(FIFinderSync& extension, const FinderRequest& request) {
  auto& controller = FIFinderSyncController::defaultController();
  std::optional<FileURL> target;
  if (request.target) target = FileURL::fromPath(*request.target);
  std::optional<std::vector<FileURL>> selected;
  if (!request.selected.empty()) {
    selected.emplace();
    for (const auto& path : request.selected) selected->push_back(FileURL::fromPath(path));
  }
  // Set before the menu is requested, so that the extension can read them while building it or
  // acting on the item. Without a --selected the selection is none, not an empty list.
  controller.setTargetedURL(target);
  controller.setSelectedItemURLs(selected);
  // Finder offers the container's menu for a target, the items' menu otherwise.
  FIMenuKind kind =
      target ? FIMenuKindContextualMenuForContainer : FIMenuKindContextualMenuForItems;
  auto menu = extension.menuForMenuKind(kind);
  if (!menu || menu->items().empty()) return;
  // Only the first item is chosen, whatever else the menu offers.
  menu->items().front().performAction();
  waitForOpenCompletions();
}

void printMenu(const std::unique_ptr<NSMenu>& menu) {
  if (!menu) return;
  for (const auto& item : menu->items()) {
    // Title and symbol name are separated by a tab, with "-" for an item that has no image.
    std::string line = item.title() + "\t" + (item.image() ? item.image()->symbolName : "-") + "\n";
    std::cout << line;
  }
}

// The long-lived process that D-Bus activation starts under the extension
// bundle's identifier.
int serveOnSessionBus(const std::function<std::unique_ptr<FIFinderSync>()>& principalClass,
                      unsigned idleSeconds) {
  auto bundle = Bundle::forRunningExecutable();
  std::optional<std::string> name = bundle ? bundle->bundleIdentifier() : std::nullopt;
  // Checked before the principal object is created, so a bundle that can't be served ends with
  // status 1 without running the extension's code.
  if (!name || !extension_service::isValidBusName(*name)) {
    systemLog("Fernwatch: the extension bundle's identifier is not a bus name: " +
              name.value_or(""));
    return 1;
  }
  std::unique_ptr<FIFinderSync> extension = principalClass();
  return extension_service::serve(*extension, *name, idleSeconds);
}

}  // namespace

std::optional<FinderRequest> parseFinderRequest(const std::vector<std::string>& args) {
  using Kind = FinderRequest::Kind;
  FinderRequest request;
  // No arguments leave the default kind, start.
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
         "PATH]\n";
}

// A missing image is a lone "-", while an image without a symbol name keeps its three fields, with
// "-" first. A weight that has no name is printed as a number: symbol "folder", size 16 and
// unnamed weight 0.25 give "folder 16 0.25".
std::string describeToolbarImage(const std::optional<NSImage>& image) {
  if (!image) return "-";
  std::string text = image->symbolName.empty() ? "-" : image->symbolName;
  const auto& configuration = image->symbolConfiguration;
  if (!configuration) return text + " default default";
  char size[32];
  std::snprintf(size, sizeof size, "%g", configuration->pointSize);
  auto weight = fontWeightName(configuration->weight);
  if (weight) return text + " " + size + " " + std::string(*weight);
  char number[32];
  std::snprintf(number, sizeof number, "%g", configuration->weight);
  return text + " " + size + " " + number;
}

int NSExtensionMain(int argc, char** argv,
                    const std::function<std::unique_ptr<FIFinderSync>()>& principalClass) {
  // Skips the program name, and copes with an argc of 0, where adding 1 would put the start past
  // the end.
  std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  if (auto idleSeconds = extension_service::parseServeArguments(args)) {
    return serveOnSessionBus(principalClass, *idleSeconds);
  }
  auto request = parseFinderRequest(args);
  if (!request) {
    // An absent or empty program name gets a fixed one. Otherwise only the part after the last
    // slash is shown, escaped because the caller chooses it.
    std::string program = argc > 0 && argv[0][0] ? argv[0] : "Fernwatch";
    program = escapedForLog(program.substr(program.rfind('/') + 1));
    std::cerr << finderRequestUsage(program) << std::flush;
    return 2;
  }
  std::unique_ptr<FIFinderSync> extension = principalClass();
  switch (request->kind) {
    // Creating the principal object is all that start asks for.
    case FinderRequest::Kind::start:
      break;
    case FinderRequest::Kind::toolbar:
      std::cout << extension->toolbarItemName() << "\n"
                << extension->toolbarItemToolTip() << "\n"
                << describeToolbarImage(extension->toolbarItemImage()) << "\n";
      break;
    case FinderRequest::Kind::menu:
      printMenu(extension->menuForMenuKind(request->menuKind));
      break;
    case FinderRequest::Kind::open:
      serveOpen(*extension, *request);
      break;
    case FinderRequest::Kind::observeBegin:
      extension->beginObservingDirectoryAtURL(FileURL::fromPath(request->path));
      break;
    case FinderRequest::Kind::observeEnd:
      extension->endObservingDirectoryAtURL(FileURL::fromPath(request->path));
      break;
  }
  std::cout << std::flush;
  return 0;
}

}  // namespace platform
