// The table of the kinds of file registration writes, and the one reader of
// the mark by which a file names the bundle it was written for.
#include "common/key_file.h"
#include "registration/extension_files.h"
#include "registration/file_kind.h"

namespace registration {

const std::vector<FileKind>& fileKinds() {
  static const std::vector<FileKind> kinds{
      iconFiles(),
      mimeappsList(),
      activationFile(),
      dolphinServiceMenu(),
      fileManagerAction(),
      thunarActions(),
      // Last: the entry records what the kinds before it installed and made.
      desktopEntryFile(),
  };
  return kinds;
}

std::vector<MarkedFolder> markedFolders(const Places& places) {
  std::vector<MarkedFolder> folders = desktopEntryFile().marked(places);
  for (const FileKind& kind : fileKinds()) {
    if (!kind.marked || kind.name == desktopEntryFile().name) continue;
    for (MarkedFolder& folder : kind.marked(places)) folders.push_back(std::move(folder));
  }
  return folders;
}

std::vector<WrittenFolder> writtenFolders(const Places& places) {
  std::vector<WrittenFolder> folders;
  for (const FileKind& kind : fileKinds()) {
    for (WrittenFolder& folder : kind.written(places)) folders.push_back(std::move(folder));
  }
  return folders;
}

std::vector<std::string> marksOf(std::string_view text) {
  std::vector<std::string> marks;
  if (auto mark = desktop::entryValue(text, desktop::kBundleKey)) marks.push_back(*mark);
  if (auto raw = common::key_file::rawValue(text, kActivationGroup, desktop::kBundleKey)) {
    marks.push_back(common::key_file::unescaped(*raw));
  }
  return marks;
}

}  // namespace registration
