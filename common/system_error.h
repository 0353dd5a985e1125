#pragma once

#include <cstring>
#include <string>

#include "common/expected.h"

// One shape for "a system call failed": the call and its errno; a value or
// the failure that prevented it is a Result, expected.h's class template.

namespace common {

/// A failed system call: which call, and the errno it left.
struct SystemError {
  std::string call;
  int errnum = 0;

  /// The system's text for the errno ("No such file or directory").
  std::string description() const { return std::strerror(errnum); }
  /// The perror-form line, without a newline: "<call>: <description>".
  std::string line() const { return call + ": " + description(); }
  friend bool operator==(const SystemError&, const SystemError&) = default;
};

/// A value of type T, or the SystemError that prevented it.
template <class T>
using Result = Expected<T, SystemError>;

}  // namespace common
