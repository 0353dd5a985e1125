// The mount table through GIO.
#include <gio/gunixmounts.h>
#include <glib.h>

#include "fernwatch/mounted_volumes.h"

namespace fernwatch {

using common::AbsolutePath;

std::optional<std::vector<AbsolutePath>> mountedVolumeURLs(bool skipHiddenVolumes) {
  // The mount table always holds the root, so an empty list means it could not be read.
  g_autolist(GUnixMountEntry) mounts = g_unix_mounts_get(nullptr);
  if (!mounts) return std::nullopt;
  std::vector<AbsolutePath> volumes{AbsolutePath::fromPath("/")};
  for (GList* node = mounts; node; node = node->next) {
    auto* entry = static_cast<GUnixMountEntry*>(node->data);
    if (!skipHiddenVolumes || g_unix_mount_guess_should_display(entry)) {
      AbsolutePath url = AbsolutePath::fromPath(g_unix_mount_get_mount_path(entry));
      if (url != volumes.front()) volumes.push_back(url);
    }
  }
  return volumes;
}

}  // namespace fernwatch
