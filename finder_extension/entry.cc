// The extension executable: the platform's extension machinery with
// FinderSync as the principal class.
#include "finder_extension/finder_sync.h"
#include "platform/extension_main.h"

int main(int argc, char** argv) {
  return platform::NSExtensionMain(argc, argv, [] { return std::make_unique<FinderSync>(); });
}
