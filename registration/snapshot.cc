/*
 * Answers lookups from what the snapshot stored, without touching the disk, and works out where a
 * bundle's icon belongs in the theme.
 */
#include "registration/snapshot.h"

#include "registration/desktop_entry.h"

namespace registration {

const FileState& Snapshot::file(const std::string& path) const {
  // The returned reference must outlive the call, so paths not looked at share one static state
  // whose defaults mean missing.
  static const FileState kMissing;
  auto found = files.find(path);
  return found == files.end() ? kMissing : found->second;
}

const std::vector<std::string>& Snapshot::listing(const std::string& folder) const {
  static const std::vector<std::string> kNone;
  auto found = listings.find(folder);
  return found == listings.end() ? kNone : found->second;
}

std::optional<std::string> themeIconPath(const std::string& source, const std::string& bytes,
                                         const std::string& icons, const std::string& id) {
  // The test is case-sensitive: "logo.SVG" goes on to the PNG check below.
  if (source.ends_with(".svg")) return icons + "/scalable/apps/" + id + ".svg";
  auto size = desktop::pngSize(bytes);
  if (!size) return std::nullopt;
  return icons + "/" + desktop::hicolorSizeFolder(size->first, size->second) + "/apps/" + id +
         ".png";
}

}  // namespace registration
