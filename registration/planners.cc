// The planners, one per kind of file registration writes, and their table:
// a new kind of file is one planner (its check and its changes) and one row.
#include <algorithm>

#include "registration/action_files.h"
#include "registration/extension_files.h"
#include "registration/planning.h"
#include "registration/thunar_actions.h"

namespace registration {

namespace {

// The bundle's icon in the user's theme: written where the file there is
// ours (or there is none), recorded in the entry with the folders made for
// it; the theme's other files of the identifier that are ours go, and so do
// those of the entries that go. A file of the user's stays, in any size folder.
void planIcons(Planning& p) {
  if (p.removal) return;
  std::string id = p.client.identifier;
  std::optional<std::string> icon;
  if (p.client.iconSource) {
    auto bytes = p.consult(*p.client.iconSource, p.iconWarnings);
    if (bytes) {
      icon = themeIconPath(*p.client.iconSource, *bytes, p.places.icons(), id);
      if (!icon) {
        p.iconWarnings.push_back(*p.client.iconSource + " is no PNG image; the entry has no icon");
      }
    }
  }
  const std::optional<std::string>& bytes = p.bundleIcon;
  for (const std::string& old : iconFilesOf(p, id)) {
    if (icon && old == *icon) continue;
    if (installedByUs(p, old, p.earlierEntry)) p.change(old, std::nullopt);
  }
  if (icon) {
    p.entry.icon = id;
    if (p.snapshot.file(*icon).present() && !installedByUs(p, *icon, p.earlierEntry)) {
      p.iconWarnings.push_back(*icon + " is not an icon this registration installed; it " +
                               "is left as it is, and the entry shows it");
    } else {
      std::string relative = icon->substr(p.places.dataHome.size() + 1);
      p.change(*icon, *bytes);
      p.entry.installedIcons.push_back({relative, desktop::digestOf(*bytes)});
      madeFor(p, relative);
    }
  }
}

std::optional<std::string> checkDesktopEntry(const Planning& p) {
  if (p.removal) return std::nullopt;
  const FileState& present = p.snapshot.file(p.target());
  if (const std::string* failure = present.failure()) return *failure;
  if (const auto& text = *present.text()) {
    if (auto owner = ownerOtherThan(kEntryOwnership, *text, p.client.bundlePath, p.snapshot)) {
      return p.client.argument + ": " + p.target() + " belongs to " + *owner +
             "; it is left as it is";
    }
  }
  for (const InstalledEntry& other : p.installed) {
    if (!other.user && other.id == p.client.desktopFileName()) {
      return p.client.argument + ": the identifier " + p.client.identifier +
             " is that of an installed application (" + other.path + ")";
    }
  }
  return std::nullopt;
}

// Whether the desktop entry `text` of ours was edited by someone else and
// still starts an application: an edit that left no Name, no Exec or no
// Type=Application is damage, which a registration repairs.
bool editedByOthers(const std::string& text) {
  return desktop::sealOf(text) == desktop::Seal::edited && desktop::entryValue(text, "Name") &&
         desktop::entryValue(text, "Exec") &&
         desktop::entryValue(text, "Type") == std::string("Application");
}

// The entries that go take their icons and the folders made for them along.
void planDesktopEntry(Planning& p) {
  for (const InstalledEntry& entry : p.ours) {
    p.change(p.places.applications() + "/" + entry.id, std::nullopt);
    std::string id = entry.id.substr(0, entry.id.size() - 8);
    for (const std::string& icon : iconFilesOf(p, id)) {
      if (installedByUs(p, icon, entry.text)) p.change(icon, std::nullopt);
    }
    for (const std::string& folder :
         foldersBelow(p.places.dataHome, desktop::madeFolders(entry.text))) {
      p.plan.foldersToRemove.push_back(folder);
    }
    for (const std::string& folder :
         foldersBelow(p.places.configHome,
                      desktop::madeFolders(entry.text, desktop::kMadeConfigFoldersKey))) {
      p.plan.foldersToRemove.push_back(folder);
    }
  }
  if (p.removal) return;
  // The folders made earlier that nothing written now needs go when empty.
  std::vector<std::string> unneeded;
  for (const std::string& folder : desktop::madeFolders(p.earlierEntry)) {
    if (std::find(p.entry.madeFolders.begin(), p.entry.madeFolders.end(), folder) ==
        p.entry.madeFolders.end()) {
      unneeded.push_back(folder);
    }
  }
  for (const std::string& folder : foldersBelow(p.places.dataHome, unneeded)) {
    p.plan.foldersToRemove.push_back(folder);
  }
  for (const std::string& folder :
       desktop::madeFolders(p.earlierEntry, desktop::kMadeConfigFoldersKey)) {
    const auto& made = p.entry.madeConfigFolders;
    if (std::find(made.begin(), made.end(), folder) == made.end()) {
      auto below = foldersBelow(p.places.configHome, {folder});
      p.plan.foldersToRemove.insert(p.plan.foldersToRemove.end(), below.begin(), below.end());
    }
  }
  std::string text = desktop::sealed(desktop::entryText(p.entry));
  // Someone else's edit of our entry (a menu editor's) is theirs to keep,
  // unless it left no entry a desktop can start or the user forces it back.
  if (!p.force && !p.earlierEntry.empty() && p.earlierEntry != text &&
      editedByOthers(p.earlierEntry)) {
    p.plan.keptEdited = p.target();
    p.plan.warnings.push_back(p.client.argument + ": " + p.target() +
                              " was edited by someone else; it is kept as it is (--force " +
                              "writes it anew)");
    return;
  }
  p.change(p.target(), text);
}

std::optional<std::string> checkMimeapps(const Planning& p) {
  if (p.removal && p.ours.empty()) return std::nullopt;
  if (const std::string* failure = p.snapshot.file(p.places.userMimeappsList()).failure()) {
    return *failure;
  }
  return std::nullopt;
}

// An empty list is removed.
void planMimeapps(Planning& p) {
  if (p.removal && p.ours.empty()) return;
  if (p.list == p.listBefore.value_or("")) return;
  if (p.list.empty()) {
    p.change(p.places.userMimeappsList(), std::nullopt);
  } else {
    p.change(p.places.userMimeappsList(), p.list);
  }
}

std::string activationPath(const Planning& p, const std::string& identifier) {
  return p.places.activationFolder() + "/" + activationFileName(identifier);
}

std::optional<std::string> checkActivationFile(const Planning& p) {
  if (p.removal) return std::nullopt;
  if (const auto* unusable = std::get_if<UnusableExtension>(&p.client.extension)) {
    return unusable->why;
  }
  if (!p.extension) return std::nullopt;
  if (!p.client.extensionRuns) {
    return "the extension has no executable at " + p.extension->executable;
  }
  std::string target = activationPath(p, p.extension->identifier);
  const FileState& present = p.snapshot.file(target);
  if (const std::string* failure = present.failure()) return *failure;
  if (const auto& text = *present.text()) {
    if (auto owner = ownerOtherThan(kActivationOwnership, *text, p.client.bundlePath, p.snapshot)) {
      return target + " belongs to " + withoutLineBreaks(*owner) + "; it is left as it is";
    }
  }
  return std::nullopt;
}

void planActivationFile(Planning& p) {
  if (!p.removal && p.extension) {
    p.change(activationPath(p, p.extension->identifier),
             activationFileText(*p.extension, p.client.bundlePath));
    madeForFile(p, activationPath(p, p.extension->identifier));
  }
  for (const std::string& identifier : p.staleActivations) {
    p.change(activationPath(p, identifier), std::nullopt);
  }
}

// Thunar's list is changed when there is an action to add or one to take out;
// a user without a list of their own gets one only where Thunar is installed
// (a copy of the system's list would hide its later changes from them).
bool thunarChanges(const Planning& p) {
  if (p.removal) return !p.staleActivations.empty();
  return (p.extension || !p.staleActivations.empty()) &&
         (p.snapshot.file(p.places.thunarActions()).present() || p.snapshot.thunarInstalled);
}

struct ThunarEdit {
  std::optional<std::string> before;
  std::string seed;
  std::optional<std::string> after;  // none: not a list of Thunar actions
};

ThunarEdit thunarEdit(const Planning& p, std::vector<std::string>& warnings) {
  ThunarEdit edit;
  if (const auto* text = p.snapshot.file(p.places.thunarActions()).text()) edit.before = *text;
  if (p.removal && !edit.before) return edit;
  if (!p.removal) edit.seed = seedActions(p, warnings);
  edit.after = edit.before.value_or(edit.seed);
  for (const std::string& identifier : p.staleActivations) {
    if (edit.after) edit.after = thunar::withoutAction(*edit.after, thunarActionId(identifier));
  }
  if (!p.removal && p.extension && edit.after) {
    edit.after = thunar::withAction(*edit.after, thunarActionId(p.extension->identifier),
                                    thunarAction(*p.extension));
  }
  if (p.removal && edit.after) edit.seed = seedActions(p, warnings);
  return edit;
}

std::optional<std::string> checkThunarActions(const Planning& p) {
  if (!thunarChanges(p)) return std::nullopt;
  const FileState& state = p.snapshot.file(p.places.thunarActions());
  if (const std::string* failure = state.failure()) return *failure;
  if (p.removal) return std::nullopt;
  std::vector<std::string> warnings;  // the planner gives them
  if (!thunarEdit(p, warnings).after) {
    return p.places.thunarActions() + " is not a list of Thunar actions (no <actions> closed by " +
           "</actions>); it is left as it is";
  }
  return std::nullopt;
}

// A file left holding just what registration would have started it from goes.
void planThunarActions(Planning& p) {
  if (!thunarChanges(p)) return;
  ThunarEdit edit = thunarEdit(p, p.extensionWarnings);
  // A file that is not Thunar's list holds no action of ours to take out.
  if (!edit.after) return;
  // The list keeps our action: the folder made for it stays on record.
  if (!p.removal && p.extension) madeForFile(p, p.places.thunarActions());
  if (*edit.after == edit.before.value_or(edit.seed)) return;
  if (*edit.after == kEmptyActions || *edit.after == edit.seed) {
    p.change(p.places.thunarActions(), std::nullopt);
  } else {
    p.change(p.places.thunarActions(), *edit.after);
  }
}

// The action files of the two file managers that read them from a folder.
template <ActionFormat format>
std::string actionFolder(const Planning& p) {
  return format == ActionFormat::dolphinServiceMenu ? p.places.dolphinMenus()
                                                    : p.places.fileManagerActions();
}

template <ActionFormat format>
std::optional<std::string> checkActionFile(const Planning& p) {
  if (p.removal || !p.extension) return std::nullopt;
  std::string path = actionFolder<format>(p) + "/fernwatch-" + p.extension->identifier + ".desktop";
  const FileState& state = p.snapshot.file(path);
  if (const std::string* failure = state.failure()) return *failure;
  const auto& text = *state.text();
  if (!text) return std::nullopt;
  if (auto owner = ownerOtherThan(kActionOwnership, *text, p.client.bundlePath, p.snapshot)) {
    return path + " belongs to " + withoutControlCharacters(*owner) + "; it is left as it is";
  }
  return std::nullopt;
}

// Written for the extension offered (the service menu executable: KDE
// refuses to run one of the user's that is not), and any other file of
// the folder marked for the bundle goes.
template <ActionFormat format>
void planActionFile(Planning& p) {
  if (p.removal && p.plan.nothingRegistered) return;
  std::string path;
  if (!p.removal && p.extension) {
    ActionSource source{p.extension->identifier, p.extension->executable,
                        p.extension->toolbarToolTip, p.client.bundlePath};
    path = actionFolder<format>(p) + "/" + actionFileName(source);
  }
  for (const std::string& stale : actionFilesFor(p, actionFolder<format>(p))) {
    if (stale != path) p.change(stale, std::nullopt, 0644, /*throughLinks=*/false);
  }
  if (!path.empty()) {
    ActionSource source{p.extension->identifier, p.extension->executable,
                        p.extension->toolbarToolTip, p.client.bundlePath};
    p.change(path, actionFileText(format, source),
             format == ActionFormat::dolphinServiceMenu ? 0755 : 0644, /*throughLinks=*/false);
    madeForFile(p, path);
  }
}

std::optional<std::string> noCheck(const Planning&) { return std::nullopt; }

}  // namespace

const std::vector<FileKind>& fileKinds() {
  static const std::vector<FileKind> kinds{
      {"icons", noCheck, planIcons},
      {"mimeapps.list", checkMimeapps, planMimeapps},
      {"activation file", checkActivationFile, planActivationFile},
      {"Dolphin service menu", checkActionFile<ActionFormat::dolphinServiceMenu>,
       planActionFile<ActionFormat::dolphinServiceMenu>},
      {"PCManFM-Qt action", checkActionFile<ActionFormat::fileManagerAction>,
       planActionFile<ActionFormat::fileManagerAction>},
      {"uca.xml", checkThunarActions, planThunarActions},
      // Last: the entry records what the planners before it installed and made.
      {"desktop entry", checkDesktopEntry, planDesktopEntry},
  };
  return kinds;
}

}  // namespace registration
