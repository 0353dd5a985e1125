// The extension's D-Bus activation file: <data>/dbus-1/services/<extension>.service.
#include "registration/extension_files.h"
#include "registration/file_kind.h"

namespace registration {

namespace {

std::string activationPath(const Places& places, const std::string& identifier) {
  return places.activationFolder() + "/" + activationFileName(identifier);
}

// The folder's files, which name their bundles, and the two folders above
// the file, whether they are there.
Reads reads(const Places& places, const Client& client, Mode mode, const Snapshot&) {
  Reads reads;
  reads.scans.push_back({places.activationFolder(), ".service"});
  // Only a registration has a file to write, so only then is its path read by name and its owner
  // looked up; a removal asks for the folder's scan and the look-ups alone.
  if (const Extension* extension = client.usableExtension();
      extension && mode == Mode::registration) {
    reads.files.push_back(activationPath(places, extension->identifier));
    reads.owners.push_back(reads.files.back());
  }
  reads.lookUps = {places.dataHome + "/dbus-1", places.activationFolder()};
  return reads;
}

std::optional<common::Problem> check(const Resolution& r) {
  if (r.removal()) return std::nullopt;
  if (const auto* unusable = std::get_if<UnusableExtension>(&r.client.extension)) {
    return common::Problem{unusable->why};
  }
  // A client that offers no extension passes here, which also keeps the uses of r.extension below
  // valid.
  if (!r.extension) return std::nullopt;
  if (!r.client.extensionRuns) {
    return common::Problem{"the extension has no executable at " + r.extension->executable};
  }
  std::string target = activationPath(r.places, r.extension->identifier);
  const FileState& present = r.snapshot.file(target);
  if (const std::string* failure = present.failure()) return common::Problem{*failure};
  // text() can be null, so the failure test has to come before this dereference. Without a text
  // there is no owner to look for, and the path is free.
  if (const auto& text = *present.text()) {
    if (auto owner = ownerOtherThan(kActivationOwnership, *text, r.client.bundlePath, r.snapshot)) {
      return common::Problem{target + " belongs to " + withoutLineBreaks(*owner) +
                             "; it is left as it is"};
    }
  }
  return std::nullopt;
}

// Written for the extension offered; those of the bundle's other
// identifiers (all of them, for a removal) go.
Contribution plan(const Resolution& r, const std::vector<Contribution>&) {
  Contribution made;
  if (!r.removal() && r.extension) {
    std::string path = activationPath(r.places, r.extension->identifier);
    made.change(path, activationFileText(*r.extension, r.client.bundlePath));
    // The desktop entry, planned after this kind, copies these folders into its record, from which
    // a later registration or removal takes the ones to remove.
    made.madeFolders = madeForFile(r, path);
  }
  // Nothing here compares these with the path written above, so the identifier being registered
  // must not be among them, or its file would be both written and removed.
  for (const std::string& identifier : r.staleActivations) {
    made.change(activationPath(r.places, identifier), std::nullopt);
  }
  return made;
}

// markedFolders skips a kind that has no such function; with it, this folder is listed among those
// whose files name a bundle.
std::vector<MarkedFolder> marked(const Places& places) {
  return {{places.activationFolder(), ".service"}};
}

std::vector<WrittenFolder> written(const Places& places) {
  return {{places.activationFolder(), {".service"}}};
}

}  // namespace

FileKind activationFile() {
  return {"activation file", Topic::extension, reads, check, plan, marked, written};
}

}  // namespace registration
