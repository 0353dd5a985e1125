// The bundle's icon in the user's hicolor theme.
#include <algorithm>
#include <set>

#include "registration/file_kind.h"

namespace registration {

namespace {

// The icons of the identifier, and of every other identifier the bundle was
// registered under (the entries found in the first round); the folders down
// to the icon's place, whether they are there.
Reads reads(const Places& places, const Client& client, Mode mode, const Snapshot& sofar) {
  Reads reads;
  std::vector<std::string> ids;
  if (mode == Mode::registration) ids.push_back(client.identifier);
  // The entries of the folder marked for the bundle, once it is listed.
  static const std::set<std::string> kNone;
  std::string folder = places.applications();
  auto marked = sofar.markedFiles.find(client.bundlePath);
  const std::set<std::string>& entries =
      marked == sofar.markedFiles.end() || sofar.listing(folder).empty() ? kNone : marked->second;
  for (const std::string& path : entries) {
    // Only the folder's own desktop files: a subfolder's file has another id.
    if (!path.starts_with(folder + "/") || path.rfind('/') != folder.size() ||
        !path.ends_with(".desktop")) {
      continue;
    }
    std::string name = path.substr(path.rfind('/') + 1);
    ids.push_back(name.substr(0, name.size() - 8));
  }
  reads.scans.push_back({places.icons(), "", /*recursive=*/false, /*read=*/false});
  for (const std::string& folder : sofar.listing(places.icons())) {
    for (const std::string& id : ids) {
      for (const char* extension : {".png", ".svg"})
        reads.files.push_back(folder + "/apps/" + id + extension);
    }
  }
  if (!client.iconSource) return reads;
  reads.files.push_back(*client.iconSource);
  const auto* bytes = sofar.file(*client.iconSource).text();
  if (mode == Mode::removal || !bytes || !*bytes) return reads;
  if (auto target = themeIconPath(*client.iconSource, **bytes, places.icons(), client.identifier)) {
    reads.files.push_back(*target);
    for (size_t slash = target->find('/', places.dataHome.size() + 1); slash != std::string::npos;
         slash = target->find('/', slash + 1)) {
      reads.lookUps.push_back(target->substr(0, slash));
    }
  }
  return reads;
}

std::optional<common::Problem> check(const Resolution&) { return std::nullopt; }

// Written where the file there is ours (or there is none), recorded in the
// entry with the folders made for it; the theme's other files of the
// identifier that are ours go (those of the entries that go, go with them).
// A file of the user's stays, in any size folder.
Contribution plan(const Resolution& r, const std::vector<Contribution>&) {
  Contribution made;
  if (r.removal()) return made;
  std::string id = r.client.identifier;
  std::optional<std::string> icon;
  if (r.client.iconSource) {
    if (auto bytes = r.consult(*r.client.iconSource, made.warnings)) {
      icon = themeIconPath(*r.client.iconSource, *bytes, r.places.icons(), id);
      if (!icon) {
        made.warnings.push_back(*r.client.iconSource + " is no PNG image; the entry has no icon");
      }
    }
  }
  for (const std::string& old : iconFilesOf(r, id)) {
    if (icon && old == *icon) continue;
    if (installedByUs(r, old, r.earlierEntry)) made.change(old, std::nullopt);
  }
  if (!icon) return made;
  made.entryIcon = id;
  if (r.snapshot.file(*icon).present() && !installedByUs(r, *icon, r.earlierEntry)) {
    made.warnings.push_back(*icon + " is not an icon this registration installed; it " +
                            "is left as it is, and the entry shows it");
    return made;
  }
  std::string relative = icon->substr(r.places.dataHome.size() + 1);
  made.change(*icon, *r.bundleIcon);
  made.installedIcons.push_back({relative, desktop::digestOf(*r.bundleIcon)});
  made.madeFolders = madeFor(r, relative);
  return made;
}

std::vector<WrittenFolder> written(const Places& places) {
  return {{places.icons() + "/*/apps", {".png", ".svg"}}};
}

}  // namespace

FileKind iconFiles() { return {"icons", Topic::icons, reads, check, plan, nullptr, written}; }

}  // namespace registration
