#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <variant>

// One shape for "a system call failed": the call and its errno, and one
// shape for "a value, or the failure that prevented it".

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
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(SystemError error) : state_(std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  const SystemError& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, SystemError> state_;
};

/// Success with nothing to hand back, or the SystemError.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(SystemError error) : error_(std::move(error)) {}

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const SystemError& error() const { return *error_; }

 private:
  std::optional<SystemError> error_;
};

}  // namespace common
