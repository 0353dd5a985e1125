#include <glib.h>

#include <iostream>

#include "common/bundle.h"
#include "common/extension_info.h"
#include "common/log.h"
#include "common/names.h"
#include "common/open_failure.h"
#include "common/tool_options.h"
#include "common/xdg_folders.h"
#include "fernwatch/extension_main.h"
#include "fernwatch/extension_request.h"
#include "fernwatch/extension_service.h"
#include "fernwatch/failure_notice.h"
#include "fernwatch/finder_sync.h"
#include "fernwatch/url_opening.h"

namespace fernwatch {

using common::AbsolutePath;
using common::Bundle;
using common::escapedForLog;
using common::systemLog;

namespace {

// An open request is answered within moments; a handler that never reports
// must not keep the host alive.
constexpr guint kOpenWaitSeconds = 10;

void waitForOpenCompletions() {
  bool timedOut = false;
  guint timer = g_timeout_add_seconds(
      kOpenWaitSeconds,
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &timedOut);
  while (url_opening::outstandingOpenRequests() > 0 && !timedOut) {
    g_main_context_iteration(nullptr, TRUE);
  }
  if (!timedOut) g_source_remove(timer);
}

// The client of the running extension, as its registration shows it; named
// by the extension's AppDisplayName when it is not registered (any more).
common::open_failure::ClientFace clientFace() {
  auto bundle = Bundle::forStartPath();
  std::string name = common::extension_info::appDisplayName(bundle ? bundle->infoDictionary()
                                                                   : common::PlistDict{});
  auto identifier = bundle ? bundle->bundleIdentifier() : std::nullopt;
  auto client = identifier ? common::open_failure::clientIdentifier(*identifier) : std::nullopt;
  if (!client) return {name, "", ""};
  return common::open_failure::registeredClientFace(common::xdg::dataFolders(), *client, name);
}

// Tells the user of a failed open, as the platform does for the file
// managers that run `open`; the extension's own log lines stay as they are.
void tellUserOfFailure(const std::string& item, const URL& url,
                       const url_opening::OpenError& error) {
  using common::open_failure::Reason;
  auto client = clientFace();
  showFailureNotice(
      client, common::open_failure::message(
                  client.name, item, error.noHandler ? Reason::noHandler : Reason::handlerFailed,
                  url.scheme()));
}

// The job of `open` succeeded when the chosen item made open requests and
// every one of them completed without an error within the wait.
bool serveOpen(FinderSync& extension, const FinderRequest& request) {
  // An empty target text means none to the service, while `--target ""`
  // means the current folder: the target is made absolute here.
  extension_service::TargetAndSelection items{
      request.target ? AbsolutePath::fromPath(*request.target).path() : "", request.selected};
  // The item the action opens: the target, else the first selected item.
  std::string item = !items.target.empty() ? items.target
                     : !items.selection.empty()
                         ? AbsolutePath::fromPath(items.selection.front()).path()
                         : "";
  url_opening::OutcomeWatch watch(
      [item](const URL& url, std::optional<url_opening::OpenError> error) {
        if (error) tellUserOfFailure(item, url, *error);
      });
  if (!extension_service::choose(extension, menuKindForOpen(request), 0, items)) return false;
  waitForOpenCompletions();
  return url_opening::startedOpenRequests() > 0 && url_opening::failedOpenRequests() == 0 &&
         url_opening::outstandingOpenRequests() == 0;
}

void printMenu(const std::vector<extension_service::MenuEntry>& menu) {
  for (const auto& entry : menu) {
    std::string line = entry.title + "\t" + (entry.symbol.empty() ? "-" : entry.symbol) + "\n";
    std::cout << line;
  }
}

// The long-lived process that D-Bus activation starts under the extension
// bundle's identifier.
int serveOnSessionBus(unsigned idleSeconds) {
  auto bundle = Bundle::forStartPath();
  std::optional<std::string> name = bundle ? bundle->bundleIdentifier() : std::nullopt;
  if (!name || !common::names::isValidBusName(*name)) {
    systemLog("Fernwatch: the extension bundle's identifier is not a bus name: " +
              name.value_or(""));
    return 1;
  }
  FinderSync extension;
  return extension_service::serve(extension, *name, idleSeconds);
}

}  // namespace

int serveFinderRequests(int argc, char** argv) {
  url_opening::useLocalFileSystemOnly();
  std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  if (auto idleSeconds = extension_service::parseServeArguments(args)) {
    return serveOnSessionBus(*idleSeconds);
  }
  auto request = parseFinderRequest(args);
  if (!request) {
    std::string program = commandName(argc > 0 ? argv[0] : nullptr);
    std::string usage = finderRequestUsage(program);
    usage.pop_back();  // its newline
    common::writeToStandardError(
        common::usageErrorLine(program, finderRequestProblem(args), usage) + "\n");
    return 2;
  }
  FinderSync extension;
  int status = 0;
  switch (request->kind) {
    case FinderRequest::Kind::start:
      break;
    case FinderRequest::Kind::toolbar:
      std::cout << extension.toolbarItemName() << "\n"
                << extension.toolbarItemToolTip() << "\n"
                << describeToolbarImage(extension.toolbarItemImage()) << "\n";
      break;
    case FinderRequest::Kind::menu:
      printMenu(extension_service::menu(extension, request->menuKind));
      break;
    case FinderRequest::Kind::open:
      if (!serveOpen(extension, *request)) status = 1;
      break;
    case FinderRequest::Kind::observeBegin:
      extension.beginObservingDirectoryAtURL(AbsolutePath::fromPath(request->path));
      break;
    case FinderRequest::Kind::observeEnd:
      extension.endObservingDirectoryAtURL(AbsolutePath::fromPath(request->path));
      break;
  }
  std::cout << std::flush;
  return status;
}

}  // namespace fernwatch
