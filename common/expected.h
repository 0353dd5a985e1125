#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

// One class template for "a value, or what stood in its way": with a Problem,
// a step that refused for one reason (the one line that says why not); with a
// SystemError, a failed system call (Result, system_error.h). A report of
// several lines is Problems (problems.h).

namespace common {

/// One refusal: the line that says why, without a newline.
struct Problem {
  std::string line;
  friend bool operator==(const Problem&, const Problem&) = default;
};

/// A value of type T, or the E (a Problem unless named) that stood in its way.
template <class T, class E = Problem>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Expected(E error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const E& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, E> state_;
};

/// Done, or the E that stood in the way.
template <class E>
class [[nodiscard]] Expected<void, E> {
 public:
  Expected() = default;
  Expected(E error) : error_(std::move(error)) {}

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const E& error() const { return *error_; }

 private:
  std::optional<E> error_;
};

}  // namespace common
