// The extension executable: the extension host around FinderSync, and the
// options every tool answers.
#include <unistd.h>

#include <string>
#include <vector>

#include "common/log.h"
#include "common/process_info.h"
#include "common/program_stamp.h"
#include "common/tool_options.h"
#include "fernwatch/extension_main.h"
#include "fernwatch/extension_request.h"
#include "fernwatch/finder_sync.h"

// What `bundle-register --update` recognises a copy of the extension by.
BRACKWELL_PROGRAM_STAMP("Fernwatch");

namespace {

constexpr const char* kDescription =
    "The Finder extension of a client application, run from its extension bundle\n"
    "(<Client>.app/Contents/PlugIns/FinderSync.appex/Contents/MacOS/Fernwatch), whose\n"
    "Info.plist it reads. It serves one Finder request:\n"
    "  (nothing)                 start only\n"
    "  toolbar                   the toolbar item's name, tooltip and image\n"
    "  menu KIND                 the menu of that kind (0 items, 1 container, 2 sidebar,\n"
    "                            3 toolbar; any number is a kind)\n"
    "  open [--target PATH] [--selected PATH]...\n"
    "                            chooses the menu item and waits for the open (status 1\n"
    "                            when it failed)\n"
    "  observe begin|end PATH    Finder begins or stops showing PATH\n"
    "  --serve [--idle-seconds N]\n"
    "                            the extension process on the session bus\n"
    "\n";

}  // namespace

int main(int argc, char** argv) {
  // The extension's bundle is the one it was started in, also through a link.
  common::process_info::recordElement0(argc > 0 ? argv[0] : nullptr);
  std::string usage = fernwatch::finderRequestUsage("Fernwatch");
  usage.pop_back();  // its newline
  std::string description =
      kDescription + fernwatch::extensionPlaceNote(common::process_info::startPath());
  if (auto status = common::answerStandardOption(argc, argv, "Fernwatch", usage, description)) {
    return *status;
  }
  int status = fernwatch::serveFinderRequests(argc, argv);
  // The template typed by name at a terminal does nothing but log its start:
  // one line, after that log and not part of it, says where to read on.
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (auto hint =
          fernwatch::bareStartHint(fernwatch::commandName(argc > 0 ? argv[0] : nullptr), arguments,
                                   isatty(STDERR_FILENO) == 1, common::process_info::startPath())) {
    common::writeToStandardError(*hint + "\n");
  }
  return status;
}
