// The file-manager actions read from a folder: Dolphin's service menus
// (<data>/kio/servicemenus) and PCManFM-Qt's actions (<data>/file-manager/actions).
#include <algorithm>

#include "common/extension_protocol.h"
#include "common/names.h"
#include "registration/action_files.h"
#include "registration/file_kind.h"

namespace registration {

namespace {

template <ActionFormat format>
std::string folderOf(const Places& places) {
  return format == ActionFormat::dolphinServiceMenu ? places.dolphinMenus()
                                                    : places.fileManagerActions();
}

// The folder's files, which name their bundles, ours under our name, and the
// two folders above it, whether they are there.
template <ActionFormat format>
Reads reads(const Places& places, const Client& client, Mode mode, const Snapshot&) {
  Reads reads;
  std::string folder = folderOf<format>(places);
  if (const Extension* extension = client.usableExtension();
      extension && mode == Mode::registration) {
    reads.files.push_back(folder + "/" + actionFileName(extension->identifier));
    reads.owners.push_back(reads.files.back());
  }
  reads.scans.push_back({folder, ".desktop"});
  reads.lookUps = {folder.substr(0, folder.rfind('/')), folder};
  return reads;
}

template <ActionFormat format>
std::optional<common::Problem> check(const Resolution& r) {
  if (r.removal() || !r.extension) return std::nullopt;
  std::string path = folderOf<format>(r.places) + "/" + actionFileName(r.extension->identifier);
  const FileState& state = r.snapshot.file(path);
  if (const std::string* failure = state.failure()) return common::Problem{*failure};
  const auto& text = *state.text();
  if (!text) return std::nullopt;
  if (auto owner = ownerOtherThan(kActionOwnership, *text, r.client.bundlePath, r.snapshot)) {
    return common::Problem{path + " belongs to " + withoutControlCharacters(*owner) +
                           "; it is left as it is"};
  }
  return std::nullopt;
}

// The action files in `folder` that carry our marker and name the bundle,
// under the name registration writes; one of another name is the user's
// copy, which stays with a warning.
std::vector<std::string> actionFilesFor(const Resolution& r, const std::string& folder,
                                        std::vector<std::string>& warnings) {
  std::vector<std::string> files;
  for (const std::string& path : r.snapshot.listing(folder)) {
    const auto* text = r.snapshot.file(path).text();
    if (!text || !*text) continue;
    if (desktop::entryValue(**text, common::extension_protocol::kActivationMarkerKey) == "true" &&
        desktop::entryValue(**text, desktop::kBundleKey) == r.client.bundlePath) {
      auto identifier = actionFileIdentifier(path.substr(path.rfind('/') + 1));
      if (identifier && common::names::isValidBusName(*identifier)) {
        files.push_back(path);
      } else {
        warnings.push_back(path + " names the bundle but is not a file registration " +
                           "wrote (another name); it is left as it is");
      }
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Written for the extension offered (the service menu executable: KDE
// refuses to run one of the user's that is not), and any other file of
// the folder marked for the bundle goes.
template <ActionFormat format>
Contribution plan(const Resolution& r, const std::vector<Contribution>&) {
  Contribution made;
  if (r.nothingRegistered()) return made;
  std::string folder = folderOf<format>(r.places);
  std::string path;
  if (!r.removal() && r.extension) path = folder + "/" + actionFileName(r.extension->identifier);
  for (const std::string& stale : actionFilesFor(r, folder, made.warnings)) {
    if (stale != path) made.change(stale, std::nullopt, 0644, /*throughLinks=*/false);
  }
  if (!path.empty()) {
    ActionSource source{r.extension->identifier, r.extension->executable,
                        r.extension->toolbarToolTip, r.client.bundlePath};
    // Dolphin runs a service menu of a user's folder only when it may be
    // run; one in the system's folders is trusted as it is.
    bool executable = format == ActionFormat::dolphinServiceMenu && !r.places.system;
    made.change(path, actionFileText(format, source), executable ? 0755 : 0644,
                /*throughLinks=*/false);
    made.madeFolders = madeForFile(r, path);
  }
  return made;
}

template <ActionFormat format>
std::vector<MarkedFolder> marked(const Places& places) {
  return {{folderOf<format>(places), ".desktop"}};
}

template <ActionFormat format>
std::vector<WrittenFolder> written(const Places& places) {
  return {{folderOf<format>(places), {".desktop"}}};
}

template <ActionFormat format>
FileKind kind(std::string_view name) {
  return {name,         Topic::extension, reads<format>,  check<format>,
          plan<format>, marked<format>,   written<format>};
}

}  // namespace

FileKind dolphinServiceMenu() {
  return kind<ActionFormat::dolphinServiceMenu>("Dolphin service menu");
}
FileKind fileManagerAction() { return kind<ActionFormat::fileManagerAction>("PCManFM-Qt action"); }

}  // namespace registration
