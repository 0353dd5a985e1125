/*
 * Copies texts into a null-terminated pointer array that owns them.
 */
#include "common/argument_vector.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace common {

ArgumentVector::ArgumentVector(const std::vector<std::string>& texts) {
  pointers_.reserve(texts.size() + 1);
  for (const std::string& text : texts) {
    char* copy = strdup(text.c_str());
    if (!copy) {
      // The destructor does not run for a constructor that throws, so the copies made so far are
      // freed here.
      reset();
      throw std::bad_alloc();
    }
    pointers_.push_back(copy);
  }
  pointers_.push_back(nullptr);
}

void ArgumentVector::reset() {
  for (char* p : pointers_) std::free(p);
  pointers_.assign(1, nullptr);
}

}  // namespace common
