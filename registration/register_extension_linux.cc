// The extension's registration on the disk: found in the client bundle,
// planned against the user's files, written under the folder lock.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "common/bundle.h"
#include "common/extension_protocol.h"
#include "common/file_system.h"
#include "common/folder_lock.h"
#include "common/key_file.h"
#include "common/log.h"
#include "common/names.h"
#include "common/xdg_folders.h"
#include "fernwatch/configuration.h"
#include "fernwatch/toolbar_menu.h"
#include "registration/action_files.h"
#include "registration/desktop_entry.h"
#include "registration/register_extension.h"
#include "registration/thunar_actions.h"

namespace registration {

using common::Problems;

namespace {

constexpr std::string_view kServiceGroup = "D-BUS Service";
// What a new uca.xml holds besides the action.
constexpr std::string_view kEmptyActions =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n";

// Null means the file carries no bundle key, which ownerOtherThan takes as the sign of another
// program's file.
std::optional<std::string> bundleMarkOf(std::string_view text) {
  auto raw = common::key_file::rawValue(text, kServiceGroup, registration::desktop::kBundleKey);
  if (!raw) return std::nullopt;
  return common::key_file::unescaped(*raw);
}

// None when the activation file `text` is ours to replace for `clientBundle`
// (written for it, or for a bundle that is no longer where it was: moved or
// deleted); otherwise whose it is.
std::optional<std::string> ownerOtherThan(std::string_view text, const std::string& clientBundle) {
  auto mark = bundleMarkOf(text);
  // A mark whose folder no longer exists does not block. If /old/A.app was moved to /new/A.app,
  // registering the new place may take over the file marked /old/A.app; while /old/A.app is still
  // a folder, it is the owner.
  if (mark && (*mark == clientBundle || !common::file_system::isDirectory(*mark))) {
    return std::nullopt;
  }
  if (mark) return "the bundle at " + *mark;
  // Without a mark the owner is unknown, so the Exec line is quoted to let the user recognise the
  // program.
  auto exec = common::key_file::rawValue(text, kServiceGroup, "Exec");
  return "another program (Exec=" + exec.value_or("") + ")";
}

// Used on text taken from bundles and from other programs' files before it goes into a message,
// since a refusal has to stay one line.
std::string withoutLineBreaks(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// What the user's uca.xml starts from when there is none: the system's
// actions (so that they stay in Thunar), else an empty list.
std::string seedActions(const Places& places, std::vector<std::string>& warnings) {
  // None of the failures here stops a registration. An unreadable system file adds a warning, and
  // one that is absent or that layoutOf does not recognise is replaced by the empty list without
  // one.
  if (places.systemActions.empty()) return std::string(kEmptyActions);
  auto read = readUserFile(places.systemActions);
  if (auto* failure = std::get_if<std::string>(&read)) {
    warnings.push_back(*failure + "; passed over");
    return std::string(kEmptyActions);
  }
  const auto& text = std::get<std::optional<std::string>>(read);
  if (!text || !thunar::layoutOf(*text)) return std::string(kEmptyActions);
  return *text;
}

// The change that makes uca.xml `after`, when it differs from `before`
// (none when there was no file, `seed` standing for it): a file left holding
// just what registration would have started it from goes.
std::optional<FileChange> actionsChange(const Places& places,
                                        const std::optional<std::string>& before,
                                        const std::string& seed, const std::string& after) {
  // Compares against what Thunar would show now: the user's file or, without one, the seed. An
  // equal result needs no write, which also means that no deletion is planned for a file that does
  // not exist.
  if (after == before.value_or(seed)) return std::nullopt;
  // A change without contents deletes the file. Suppose the system list S seeded a first
  // registration, giving S plus our action: once removal has brought the text back to S, the
  // user's copy goes and Thunar shows the system's list again.
  if (after == kEmptyActions || after == seed) {
    return FileChange{places.thunarActions, std::nullopt};
  }
  return FileChange{places.thunarActions, after};
}

// The activation files of `identifiers` removed in `plan`.
void removeActivationFiles(const Places& places, const std::vector<std::string>& identifiers,
                           Plan& plan) {
  for (const std::string& identifier : identifiers) {
    plan.changes.push_back(
        {places.activationFolder + "/" + activationFileName(identifier), std::nullopt});
  }
}

}  // namespace

// Keeps "no extension" apart from "an extension that cannot be registered", because
// planRegistration cleans up after the first and refuses to do anything for the second.
FoundExtension extensionOfClient(const std::string& clientBundle) {
  auto appex = common::Bundle::atURL(
      common::AbsolutePath::fromPath(clientBundle).appending("Contents/PlugIns/FinderSync.appex"));
  if (!appex) return NoExtension{};
  auto identifier = appex->bundleIdentifier();
  if (!identifier || !common::names::isValidBusName(*identifier)) {
    return UnusableExtension{"the extension's bundle identifier is not usable as a bus name: " +
                             withoutLineBreaks(identifier.value_or("(none)"))};
  }
  // The extension's executable ships as Fernwatch unless its bundle names another.
  std::string name = appex->namedExecutable().value_or("Fernwatch");
  std::string executable = appex->url().appending("Contents/MacOS/" + name).path();
  // The path ends up in the activation file and in the Thunar action, so it is checked here,
  // before any text is built from it.
  if (!common::names::fitsTextFile(executable)) {
    return UnusableExtension{"the extension's path is not UTF-8 text without control characters"};
  }
  auto configuration = fernwatch::configurationFromInfo(appex->infoDictionary(), identifier);
  Extension extension{*identifier, executable, configuration.appDisplayName,
                      fernwatch::toolbarToolTip(configuration.appDisplayName),
                      configuration.urlScheme};
  // AppDisplayName is free text from the bundle and becomes the action's name, so it has to pass
  // the same check as the path.
  if (!common::names::fitsTextFile(extension.toolbarName)) {
    return UnusableExtension{
        "the extension's AppDisplayName is not UTF-8 text without control characters"};
  }
  return extension;
}

// The configuration folders are tried in order and the first one holding an actions file wins;
// lists further down are not merged in. With no match systemActions stays empty, and seedActions
// starts from the empty list.
Places placesFromEnvironment() {
  Places places{common::xdg::dataHome() + "/dbus-1/services",
                common::xdg::configHome() + "/Thunar/uca.xml"};
  for (const std::string& dir : common::xdg::configDirs()) {
    if (common::file_system::fileExists(dir + "/Thunar/uca.xml")) {
      places.systemActions = dir + "/Thunar/uca.xml";
      break;
    }
  }
  return places;
}

// Reads and decides but writes nothing. Every refusal is returned as a string before a change is
// carried out, so a conflict found late, such as a malformed uca.xml, leaves the earlier files
// untouched as well.
std::variant<Plan, std::string> planRegistration(const std::string& clientBundle,
                                                 const FoundExtension& found,
                                                 const Places& places) {
  Plan plan;
  if (auto* unusable = std::get_if<UnusableExtension>(&found)) return unusable->why;
  auto* extension = std::get_if<Extension>(&found);
  if (extension && access(extension->executable.c_str(), X_OK) != 0) {
    return "the extension has no executable at " + extension->executable;
  }
  // Empty when the bundle has no extension; the later uses of `target` are all behind a test of
  // `extension`.
  std::string target =
      extension ? places.activationFolder + "/" + activationFileName(extension->identifier) : "";
  if (extension) {
    // The read has three outcomes: a string is a failure and stops the plan, an empty optional is
    // a free name, and a text has to pass the ownership test before it may be replaced.
    auto present = readUserFile(target);
    if (auto* failure = std::get_if<std::string>(&present)) return *failure;
    const auto& text = std::get<std::optional<std::string>>(present);
    if (text) {
      if (auto owner = ownerOtherThan(*text, clientBundle)) {
        return target + " belongs to " + withoutLineBreaks(*owner) + "; it is left as it is";
      }
    }
  }
  if (extension) {
    ActionSource source{extension->identifier, extension->executable, extension->toolbarToolTip,
                        clientBundle};
    // Going up twice from the activation folder gives the data folder:
    // /home/u/.local/share/dbus-1/services leads to /home/u/.local/share.
    ActionFolders folders =
        actionFoldersIn(std::filesystem::path(places.activationFolder).parent_path().parent_path());
    // These files are written later, by followActionFiles. Checking their owners now keeps a clash
    // from surfacing after the activation file and the Thunar action are already in place.
    for (const std::string& folder : {folders.dolphin, folders.fileManager}) {
      std::string path = folder + "/" + actionFileName(source);
      if (auto owner = actionFileOwner(path, clientBundle)) return *owner;
    }
  }
  // What an earlier identifier of the same bundle left: its activation file and action.
  std::vector<std::string> stale =
      activationFilesServing(places.activationFolder, clientBundle, &plan.warnings);
  // The current identifier is rewritten, not stale. Left in the list, its activation file would be
  // written and then deleted by the same plan.
  if (extension) std::erase(stale, extension->identifier);
  // Without an extension and without leftovers uca.xml is not even read, so a broken one cannot
  // make this case fail.
  if (!extension && stale.empty()) return plan;

  auto read = readUserFile(places.thunarActions);
  if (auto* failure = std::get_if<std::string>(&read)) return *failure;
  const auto& before = std::get<std::optional<std::string>>(read);
  // Needed even when the user has a file, because actionsChange compares the result with the seed
  // to decide whether the file should go.
  std::string seed = seedActions(places, plan.warnings);
  std::optional<std::string> actions = before.value_or(seed);
  // Stale actions go out before the current one goes in. Once a step finds no usable list,
  // `actions` stays empty through the remaining steps and the test below turns that into the
  // refusal.
  for (const std::string& identifier : stale) {
    if (actions) actions = thunar::withoutAction(*actions, thunarActionId(identifier));
  }
  if (extension && actions) {
    actions = thunar::withAction(*actions, thunarActionId(extension->identifier),
                                 thunarAction(*extension));
  }
  if (!actions) {
    return places.thunarActions + " is not a list of Thunar actions (no <actions> closed by " +
           "</actions>); it is left as it is";
  }
  if (extension) {
    plan.changes.push_back({target, activationFileText(*extension, clientBundle)});
  }
  if (auto change = actionsChange(places, before, seed, *actions)) {
    plan.changes.push_back(*change);
  }
  // Stale activation files are queued last. They carry the marks by which activationFilesServing
  // finds old identifiers, so if the run stops before this point a later one can still find them.
  removeActivationFiles(places, stale, plan);
  return plan;
}

// Works from the marks in the activation files and never opens the bundle, so it gives the same
// result whether the bundle is intact, changed or deleted.
std::variant<Plan, std::string> planRemoval(const std::string& clientBundle, const Places& places) {
  Plan plan;
  std::vector<std::string> identifiers =
      activationFilesServing(places.activationFolder, clientBundle, &plan.warnings);
  // The Thunar actions to take out are derived from these identifiers, so without any there is
  // nothing to look for in uca.xml.
  if (identifiers.empty()) return plan;
  auto read = readUserFile(places.thunarActions);
  if (auto* failure = std::get_if<std::string>(&read)) return *failure;
  const auto& before = std::get<std::optional<std::string>>(read);
  // Without a user file there is no action to remove, and none is created from the seed; the
  // activation files are still removed below.
  if (before) {
    std::optional<std::string> actions = *before;
    for (const std::string& identifier : identifiers) {
      if (actions) actions = thunar::withoutAction(*actions, thunarActionId(identifier));
    }
    // A file that is not Thunar's list holds no action of ours to take out.
    if (actions) {
      std::string seed = seedActions(places, plan.warnings);
      if (auto change = actionsChange(places, before, seed, *actions)) {
        plan.changes.push_back(*change);
      }
    }
  }
  removeActivationFiles(places, identifiers, plan);
  return plan;
}

namespace {

std::string lockedFolderOf(const Places& places) {
  std::string thunar = places.thunarActions.substr(0, places.thunarActions.rfind('/'));
  return thunar.substr(0, thunar.rfind('/'));
}

// Carries out a plan, or passes its refusal on as the problem without touching the disk. Warnings
// from applying the changes go to the error output and do not make the result a failure.
Problems planned(const std::variant<Plan, std::string>& plan, const Places& places) {
  if (auto* failure = std::get_if<std::string>(&plan)) return Problems::of(*failure);
  std::vector<std::string> warnings;
  // The changes lie under two roots: the data folder for the activation files and the
  // configuration folder for uca.xml.
  std::string data =
      std::filesystem::path(places.activationFolder).parent_path().parent_path().string();
  Problems problems = registration::applyChanges(std::get<Plan>(plan).changes,
                                                 {data, lockedFolderOf(places)}, warnings);
  for (const std::string& warning : warnings) common::writeErrorLine("warning: " + warning);
  return problems;
}

}  // namespace

Problems followActionFiles(const std::string& clientBundle, const Places& places,
                           const Extension* extension) {
  if (!extension) return unregisterActionFiles(clientBundle, places.activationFolder);
  return registerActionFiles(*extension, clientBundle, places.activationFolder);
}

// The bundle is examined, the plan made and the changes applied under one lock, so another
// registration that takes the same lock cannot alter the files between the reading and the
// writing.
Problems registerExtension(const std::string& clientBundle, const Places& places) {
  return registration::underFolderLock(lockedFolderOf(places), [&] {
    FoundExtension found = extensionOfClient(clientBundle);
    Problems problems = planned(planRegistration(clientBundle, found, places), places);
    // Stops before the action files when the plan was refused or a change failed, so they are not
    // written for an extension whose activation file may be missing.
    if (!problems.ok()) return problems;
    // The pointer is null here only for a bundle without an extension, since an unusable one has
    // already been refused by the plan. Null makes followActionFiles remove the action files.
    return followActionFiles(clientBundle, places, std::get_if<Extension>(&found));
  });
}

// Unlike registration, this goes on after a problem: the action files are removed even if the plan
// failed, and the problems of both steps are reported together.
Problems unregisterExtension(const std::string& clientBundle, const Places& places) {
  return registration::underFolderLock(lockedFolderOf(places), [&] {
    Problems problems = planned(planRemoval(clientBundle, places), places);
    problems.add(followActionFiles(clientBundle, places, nullptr));
    return problems;
  });
}

std::vector<std::string> activationFilesServing(const std::string& folder,
                                                const std::string& clientBundle,
                                                std::vector<std::string>* skipped) {
  std::vector<std::string> identifiers;
  std::error_code error;
  // A folder that does not exist sets the error code and yields no entries, so nothing registered
  // yet gives an empty list.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().extension() != ".service") continue;
    auto read = readUserFile(entry.path());
    if (auto* failure = std::get_if<std::string>(&read)) {
      if (skipped) skipped->push_back(*failure + "; passed over");
      continue;
    }
    const auto& text = std::get<std::optional<std::string>>(read);
    // A file without a mark compares unequal to any path, so other programs' activation files are
    // passed over here.
    if (!text || bundleMarkOf(*text) != clientBundle) continue;
    auto name = common::key_file::rawValue(*text, kServiceGroup, "Name");
    // removeActivationFiles builds the path to delete from the identifier. Requiring the file name
    // to match the Name inside makes that path lead back to this very file: a marked file copied
    // to backup.service is not listed.
    if (name && common::names::isValidBusName(*name) &&
        entry.path().filename() == activationFileName(*name)) {
      identifiers.push_back(*name);
    }
  }
  // Directory order is unspecified; sorting gives the same plan, with its changes in the same
  // order, on every run over the same files.
  std::sort(identifiers.begin(), identifiers.end());
  return identifiers;
}

}  // namespace registration
