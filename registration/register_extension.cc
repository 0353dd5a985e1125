/*
 * Connects the Finder extension of a client bundle to a Linux desktop and takes it out again.
 * Registration reads the bundle into an Extension, turns that into the text of a D-Bus activation
 * file and of a Thunar action, and writes both before handing over to the file managers' action
 * files. Removal starts from the bundle too, but when no extension is found there it searches the
 * activation files for the bundle's path. The action's unique id links the two directions: merging
 * and removal both find the action by it. Errors travel as text, with an empty string meaning
 * success.
 */
#include "registration/register_extension.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fernwatch/configuration.h"
#include "registration/action_files.h"
#include "fernwatch/toolbar_menu.h"
#include "common/bundle.h"
#include "common/extension_protocol.h"
#include "common/names.h"
#include "common/file_manager.h"
#include "common/file_writing.h"

namespace register_extension {
namespace {

// The closing ">" matters: "<action>" does not match inside "<actions>", nor "</action>" inside
// "</actions>", so plain substring searches can tell one action from the list around it.
constexpr std::string_view kActionStart = "<action>";
constexpr std::string_view kActionEnd = "</action>";
constexpr std::string_view kActionsEnd = "</actions>";
// What a new uca.xml holds besides the action.
constexpr std::string_view kEmptyActions =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n";

// An empty file gives an empty string, not null. mergeThunarAction treats the two differently:
// null starts a new list, while an empty text has no "</actions>" and is refused.
std::optional<std::string> readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Where the action whose unique id is `id` starts and ends (past "</action>").
std::optional<std::pair<size_t, size_t>> findAction(const std::string& text, std::string_view id) {
  // The search is textual, so the id has to be spelled just as thunarAction writes it: escaped the
  // same way and with no space inside the element.
  std::string needle = "<unique-id>" + xmlEscape(id) + "</unique-id>";
  size_t at = text.find(needle);
  while (at != std::string::npos) {
    // Take the nearest "<action>" before the id and the nearest "</action>" after it. In
    // "<action>A</action><unique-id>X</unique-id><action>B</action>" they are at 0 and 51, but the
    // first close after 0 is at 9, so the id belongs to neither action and the search goes on.
    size_t start = text.rfind(kActionStart, at);
    size_t end = text.find(kActionEnd, at);
    // The id must lie inside one action of its own, not between two.
    if (start != std::string::npos && end != std::string::npos &&
        text.find(kActionEnd, start) == end) {
      return std::make_pair(start, end + kActionEnd.size());
    }
    at = text.find(needle, at + needle.size());
  }
  return std::nullopt;
}

bool hasControlCharacter(std::string_view text) {
  // Reading the bytes as unsigned keeps UTF-8 bytes from 0x80 up out of the test; as negative
  // chars they would count as less than 0x20.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// A variable that is unset, empty or relative gives the fallback, so a relative XDG path never
// makes the result depend on the working directory.
std::string environmentOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && value[0] == '/' ? std::string(value) : fallback;
}

}  // namespace

// Null has two meanings, told apart by `problem`: empty means there is no extension bundle,
// non-empty means there is one that cannot be used. registerExtension succeeds silently on the
// first, and unregisterExtension falls back to searching the activation files.
std::optional<Extension> extensionOfClient(const std::string& clientBundle, std::string& problem) {
  problem.clear();
  auto appex = platform::Bundle::atURL(
      platform::FileURL::fromPath(clientBundle).appending("Contents/PlugIns/FinderSync.appex"));
  if (!appex) return std::nullopt;
  auto identifier = appex->bundleIdentifier();
  if (!identifier || !platform::names::isValidBusName(*identifier)) {
    problem = "the extension's bundle identifier is not usable as a bus name: " +
              identifier.value_or("(none)");
    return std::nullopt;
  }
  // The extension's executable ships as Fernwatch unless its bundle names another.
  std::string name = "Fernwatch";
  if (const auto* value = appex->objectForInfoDictionaryKey("CFBundleExecutable")) {
    // The name becomes one path component below Contents/MacOS. A value that is empty, "." or
    // "..", or that holds a slash would point elsewhere, so the default name stays in force.
    if (const auto* text = std::get_if<std::string>(&value->value);
        text && !text->empty() && *text != "." && *text != ".." &&
        text->find('/') == std::string::npos) {
      name = *text;
    }
  }
  std::string executable = appex->url().appending("Contents/MacOS/" + name).path();
  // The path goes into the Exec line of a line-based file, where a newline would end the value and
  // begin another entry.
  if (hasControlCharacter(executable)) {
    problem = "the extension's path holds a control character";
    return std::nullopt;
  }
  auto configuration = finder_extension::configurationFromInfo(appex->infoDictionary(), identifier);
  return Extension{*identifier, executable, configuration.appDisplayName,
                   finder_extension::toolbarToolTip(configuration.appDisplayName)};
}

// Nothing can be escaped inside single quotes, so each quote closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'. Empty text gives '', which is still one
// argument.
std::string shellQuote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Works in one pass over the input, so the "&" of an entity just written is not escaped again.
// findAction uses it as well, which keeps the id searched for equal to the id written.
std::string xmlEscape(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&apos;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string activationFileName(const Extension& extension) {
  return extension.identifier + ".service";
}

std::string activationFileText(const Extension& extension) {
  return "[D-BUS Service]\nName=" + extension.identifier +
         "\nExec=" + shellQuote(extension.executable) + " --serve\n" + platform::extension_service::kActivationMarkerKey + "=true\n";
}

std::string thunarActionId(const Extension& extension) {
  return "fernwatch-" + extension.identifier;
}

// The command is quoted for the shell first and escaped for XML second, because the XML layer is
// the first to be undone on reading: '/a/b' is stored as &apos;/a/b&apos;. There is no final
// newline; mergeThunarAction adds it.
std::string thunarAction(const Extension& extension) {
  // Thunar puts %f, the folder the window shows when the action is a toolbar
  // button, into the command already quoted.
  std::string command = shellQuote(extension.executable) + " open --target %f";
  return "<action>\n"
         "\t<icon>utilities-terminal</icon>\n"
         "\t<name>" +
         xmlEscape(extension.toolbarName) +
         "</name>\n"
         "\t<submenu></submenu>\n"
         "\t<unique-id>" +
         xmlEscape(thunarActionId(extension)) +
         "</unique-id>\n"
         "\t<command>" +
         xmlEscape(command) +
         "</command>\n"
         "\t<description>" +
         xmlEscape(extension.toolbarToolTip) +
         "</description>\n"
         "\t<range></range>\n"
         "\t<patterns>*</patterns>\n"
         "\t<directories/>\n"
         "</action>";
}

// Replaces an action with the same id where it stands, so registering again keeps its place in the
// user's list and adds no duplicate. Null means the text has no "</actions>" to insert before.
std::optional<std::string> mergeThunarAction(const std::optional<std::string>& existing,
                                             std::string_view id, std::string_view action) {
  if (!existing) return mergeThunarAction(std::string(kEmptyActions), id, action);
  std::string text = *existing;
  if (auto found = findAction(text, id)) {
    text.replace(found->first, found->second - found->first, action);
    return text;
  }
  size_t end = text.rfind(kActionsEnd);
  if (end == std::string::npos) return std::nullopt;
  std::string insertion = std::string(action) + "\n";
  // Puts the action on a line of its own when the closing tag shares its line with other text, as
  // in "<actions></actions>".
  if (end > 0 && text[end - 1] != '\n') insertion = "\n" + insertion;
  text.insert(end, insertion);
  return text;
}

// Takes out every action with this id, including duplicates. Each round erases at least the action
// found, so the loop ends.
std::string removeThunarAction(const std::string& existing, std::string_view id) {
  std::string text = existing;
  while (auto found = findAction(text, id)) {
    size_t end = found->second;
    // Also erases the newline that mergeThunarAction put after the action. An action added to
    // kEmptyActions and removed again therefore leaves exactly kEmptyActions, which
    // unregisterExtension compares against.
    if (end < text.size() && text[end] == '\n') ++end;
    text.erase(found->first, end - found->first);
  }
  return text;
}

Places placesFromEnvironment() {
  std::string home = platform::file_manager::homeDirectory();
  return {environmentOr("XDG_DATA_HOME", home + "/.local/share") + "/dbus-1/services",
          environmentOr("XDG_CONFIG_HOME", home + "/.config") + "/Thunar/uca.xml"};
}

// Returns "" on success, otherwise one line without a final newline, which the callers add.
std::string writeFileAtomically(const std::string& givenPath, std::string_view contents) {
  // A file kept as a link elsewhere (as dotfile managers do) stays a link:
  // the file it names is the one replaced, with its permissions.
  std::string path = givenPath;
  if (char* resolved = realpath(givenPath.c_str(), nullptr)) {
    path = resolved;
    free(resolved);
  }
  mode_t mode = 0644;
  // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky. A
  // file that does not exist yet gets 0644.
  if (struct stat info; stat(path.c_str(), &info) == 0) mode = info.st_mode & 07777;
  std::string folder = path.substr(0, path.rfind('/'));
  if (auto made = platform::file_writing::makeFolders(folder); !made) {
    return "cannot create " + folder + ": " + made.error().description();
  }
  if (auto written = platform::file_writing::replaceAtomically(path, contents, mode); !written) {
    return "cannot write " + path + ": " + written.error().description();
  }
  return "";
}

// Once the bundle and its executable have passed, the steps do not depend on each other: a failure
// is added to `problems` and the rest still runs, so the result can hold several lines.
std::string registerExtension(const std::string& clientBundle, const Places& places) {
  std::string problem;
  auto extension = extensionOfClient(clientBundle, problem);
  if (!extension) return problem.empty() ? "" : problem + "\n";
  if (access(extension->executable.c_str(), X_OK) != 0) {
    return "the extension has no executable at " + extension->executable + "\n";
  }
  std::string problems;
  std::string written =
      writeFileAtomically(places.activationFolder + "/" + activationFileName(*extension),
                          activationFileText(*extension));
  if (!written.empty()) problems += written + "\n";
  auto merged = mergeThunarAction(readWholeFile(places.thunarActions), thunarActionId(*extension),
                                  thunarAction(*extension));
  if (!merged) {
    problems += places.thunarActions + " has no </actions>; its toolbar action was not added\n";
  } else {
    written = writeFileAtomically(places.thunarActions, *merged);
    if (!written.empty()) problems += written + "\n";
  }
  return problems + registerActionFiles(*extension, clientBundle, places.activationFolder);
}

std::string unregisterExtension(const std::string& clientBundle, const Places& places) {
  std::string problem;
  std::vector<std::string> identifiers;
  if (auto extension = extensionOfClient(clientBundle, problem)) {
    identifiers.push_back(extension->identifier);
  } else if (!problem.empty()) {
    return problem + "\n";
  } else {
    // The bundle is gone or changed: its activation files still name its path.
    identifiers = activationFilesServing(places.activationFolder, clientBundle);
  }
  std::string problems;
  for (const auto& identifier : identifiers) {
    std::string activation = places.activationFolder + "/" + identifier + ".service";
    // An activation file that is already gone counts as removed, so running the removal twice
    // reports no error.
    if (unlink(activation.c_str()) != 0 && errno != ENOENT) {
      problems += "cannot remove " + activation + ": " + std::strerror(errno) + "\n";
    }
    if (auto existing = readWholeFile(places.thunarActions)) {
      // The id must stay the same as the one thunarActionId builds, or the action would not be
      // found.
      std::string remaining = removeThunarAction(*existing, "fernwatch-" + identifier);
      if (remaining == kEmptyActions) {
        // Registration made the file: undoing it leaves none.
        if (unlink(places.thunarActions.c_str()) != 0) {
          problems += "cannot remove " + places.thunarActions + ": " + std::strerror(errno) + "\n";
        }
      } else if (remaining != *existing) {
        std::string written = writeFileAtomically(places.thunarActions, remaining);
        if (!written.empty()) problems += written + "\n";
      }
    }
  }
  return problems + unregisterActionFiles(clientBundle, places.activationFolder);
}

std::vector<std::string> activationFilesServing(const std::string& folder,
                                                const std::string& clientBundle) {
  // The slash at the end makes the match stop at a folder boundary. Dropping the closing quote
  // turns the quoted folder into a prefix: for /opt/A.app it is
  // Exec='/opt/A.app/Contents/PlugIns/FinderSync.appex/ and the executable's path follows it.
  std::string quoted = shellQuote(platform::FileURL::fromPath(clientBundle).path() +
                                  "/Contents/PlugIns/FinderSync.appex/");
  std::string prefix = "Exec=" + quoted.substr(0, quoted.size() - 1);
  std::vector<std::string> identifiers;
  std::error_code error;
  // With the error code given, a folder that cannot be opened makes an empty range and so an empty
  // result, not an exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().extension() != ".service") continue;
    auto text = readWholeFile(entry.path());
    if (!text) continue;
    std::istringstream lines(*text);
    std::string name;
    bool marked = false, serves = false;
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("Name=")) name = line.substr(5);
      if (line == std::string(platform::extension_service::kActivationMarkerKey) + "=true") marked = true;
      if (line.starts_with(prefix)) serves = true;
    }
    // The file name must agree with the Name inside, because unregisterExtension rebuilds the path
    // to delete from the name alone.
    if (marked && serves && platform::names::isValidBusName(name) &&
        entry.path().filename() == name + ".service") {
      identifiers.push_back(name);
    }
  }
  return identifiers;
}

}  // namespace register_extension
