// The extension executable: the platform's extension machinery with
// FinderSync as the principal class.
#include "fernwatch/finder_sync.h"
#include "fernwatch/extension_main.h"

int main(int argc, char** argv) {
  return platform::NSExtensionMain(argc, argv, [] { return std::make_unique<FinderSync>(); });
}
