// The extension executable: the extension host around FinderSync.
#include "fernwatch/extension_main.h"

int main(int argc, char** argv) { return platform::serveFinderRequests(argc, argv); }
