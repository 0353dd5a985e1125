#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace common {

struct PlistValue;

/// Seconds since 2001-01-01 00:00:00 UTC, the property-list epoch.
struct PlistDate {
  double seconds = 0;
  friend bool operator==(const PlistDate&, const PlistDate&) = default;
};
/// An integer or a real; property lists keep both as numbers.
struct PlistNumber {
  double value = 0;
  /// Values compare as stored: a NaN read from a file equals another NaN.
  friend bool operator==(const PlistNumber& a, const PlistNumber& b) {
    return a.value == b.value || (std::isnan(a.value) && std::isnan(b.value));
  }
};
using PlistData = std::vector<uint8_t>;
using PlistArray = std::vector<PlistValue>;
struct PlistDictEntry;
/// A dictionary keyed by text, in the order in which the file holds it.
using PlistDict = std::vector<PlistDictEntry>;

/// One property-list value: text, number, Boolean, date, data, list or dictionary.
struct PlistValue {
  std::variant<std::string, PlistNumber, bool, PlistDate, PlistData, PlistArray, PlistDict> value;

  const std::string* asString() const { return std::get_if<std::string>(&value); }
  const PlistArray* asArray() const { return std::get_if<PlistArray>(&value); }
  const PlistDict* asDict() const { return std::get_if<PlistDict>(&value); }
};

// Out of line: the comparison needs PlistValue complete.
bool operator==(const PlistValue& a, const PlistValue& b);

/// One key and its value.
struct PlistDictEntry {
  PlistDictEntry(std::string k, PlistValue v) : key(std::move(k)), value(std::move(v)) {}
  std::string key;
  PlistValue value;
  friend bool operator==(const PlistDictEntry&, const PlistDictEntry&) = default;
};

/// The value stored under `key`, or none.
const PlistValue* plistLookup(const PlistDict& dict, std::string_view key);

/// Parses a property list, XML or binary. None when the bytes are not one,
/// or one that nests too deep or holds a text or key with a NUL byte.
std::optional<PlistValue> parsePropertyList(std::string_view bytes);

/// Reads and parses the property list at `path` through readGuardedFile.
/// None when it is missing, unreadable, not a regular file, too large or
/// malformed.
std::optional<PlistValue> readPropertyListFile(const std::string& path);

/// The XML form of `value`.
std::string xmlPropertyList(const PlistValue& value);

}  // namespace common
