#pragma once

#include <string>
#include <utility>
#include <vector>

namespace common {

/// What went wrong in a step that reports every failure it met rather than
/// stopping at the first: one line each, without a newline. ok() when
/// nothing did.
class [[nodiscard]] Problems {
 public:
  Problems() = default;
  /// One problem.
  static Problems of(std::string line) {
    Problems problems;
    problems.add(std::move(line));
    return problems;
  }

  void add(std::string line) { lines_.push_back(std::move(line)); }
  void add(const Problems& more) {
    lines_.insert(lines_.end(), more.lines_.begin(), more.lines_.end());
  }

  bool ok() const { return lines_.empty(); }
  const std::vector<std::string>& lines() const { return lines_; }
  /// Every line followed by a newline.
  std::string text() const {
    std::string all;
    for (const std::string& line : lines_) all += line + "\n";
    return all;
  }
  /// The lines joined by ";", for a report of one line.
  std::string oneLine() const {
    std::string all;
    for (const std::string& line : lines_) all += (all.empty() ? "" : ";") + line;
    return all;
  }

 private:
  std::vector<std::string> lines_;
};

}  // namespace common
