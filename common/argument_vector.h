#pragma once

#include <string>
#include <vector>

namespace common {

/// The null-terminated vector of C strings that posix_spawn takes for its
/// arguments or environment: copies of `texts`, freed on destruction or reset().
class ArgumentVector {
 public:
  explicit ArgumentVector(const std::vector<std::string>& texts);
  ~ArgumentVector() { reset(); }
  ArgumentVector(const ArgumentVector&) = delete;
  ArgumentVector& operator=(const ArgumentVector&) = delete;

  char* const* data() const { return pointers_.data(); }
  /// Frees every copy; data() is then an empty vector.
  void reset();

 private:
  std::vector<char*> pointers_;
};

}  // namespace common
