#pragma once

#include <string>
#include <vector>

#include "common/property_list.h"

namespace test_support {

/// The kinds of file that an outsider can leave where the system reads a
/// property list.
enum class HostileKind {
  deepXML,     // an XML property list nested 50,000 levels deep
  deepBinary,  // a binary one nested 100,000 levels deep (under the size cap)
  directory,   // a folder in the file's place
  fifo,        // a FIFO that no one writes to
  devZero,     // a symbolic link to /dev/zero
  oversize,    // a well-formed property list, larger than any real one
};

struct HostileCase {
  HostileKind kind;
  const char* name;
};
/// Every kind, with a name for traces.
const std::vector<HostileCase>& hostileCases();

/// An XML property list of `depth` arrays inside one another.
std::string deepXMLPropertyList(int depth);
/// A binary property list of `depth` arrays inside one another.
std::string deepBinaryPropertyList(int depth);

/// Puts a file of `kind` at `path` (parents made, anything there replaced).
/// The oversize one holds `info` and a text long enough to exceed the cap.
void placeHostileFile(HostileKind kind, const std::string& path,
                      const common::PlistDict& info = {});

}  // namespace test_support
