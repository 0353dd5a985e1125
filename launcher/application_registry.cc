/*
 * Turns the text of a desktop entry into the bundle path it carries; the caller has already read
 * the file and passes its bytes.
 */
#include "launcher/application_registry.h"

#include "common/key_file.h"
#include "common/names.h"

namespace launcher::application_registry {

namespace {

constexpr std::string_view kEntryGroup = "Desktop Entry";

}  // namespace

std::optional<common::AbsolutePath> registeredBundle(std::string_view desktopEntry) {
  namespace key_file = common::key_file;
  auto hidden = key_file::rawValue(desktopEntry, kEntryGroup, "Hidden");
  if (hidden && *hidden == "true") return std::nullopt;
  auto marker = key_file::rawValue(desktopEntry, kEntryGroup, common::names::kBundleMarkerKey);
  if (!marker) return std::nullopt;
  // The checks below run on the unescaped text, the form in which the path is then used.
  std::string path = key_file::unescaped(*marker);
  // A relative path would count from the launcher's working directory.
  if (path.empty() || path.front() != '/') return std::nullopt;
  return common::AbsolutePath::fromPath(path);
}

}  // namespace launcher::application_registry
