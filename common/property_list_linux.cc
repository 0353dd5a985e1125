#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/guarded_file.h"
#include "common/iso8601_date.h"
#include "common/plist_node.h"
#include "common/property_list.h"
#include "common/property_list_bounds.h"

namespace common {
namespace {

constexpr int64_t kUnixSecondsAt2001 = 978307200;

// The whole seconds of a date node. libplist hands them out in 32 bits,
// which wraps for dates past 2069 or before 1933; its XML writer formats
// them whole, so they are read back from there.
std::optional<double> dateSeconds(plist_t node) {
  auto xml = xmlOf(node);
  if (!xml) return std::nullopt;
  std::string_view text(*xml);
  auto open = text.find("<date>");
  auto close = text.find("</date>");
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  auto unixSeconds = unixSecondsFromISO8601(text.substr(open + 6, close - open - 6));
  if (!unixSeconds) return std::nullopt;
  return static_cast<double>(*unixSeconds - kUnixSecondsAt2001);
}

// Property lists nest; a hostile file must not exhaust the stack.
constexpr int kMaxDepth = 256;

std::optional<PlistValue> fromNode(plist_t node, int depth) {
  if (depth > kMaxDepth) return std::nullopt;
  switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
      uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      if (!text) return PlistValue{std::string()};
      std::string value(text, length);
      if (value.find('\0') != std::string::npos) return std::nullopt;
      return PlistValue{std::move(value)};
    }
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return PlistValue{b != 0};
    }
    case PLIST_UINT: {
      uint64_t u = 0;
      plist_get_uint_val(node, &u);
      return PlistValue{PlistNumber{static_cast<double>(u)}};
    }
    case PLIST_UID: {
      uint64_t u = 0;
      plist_get_uid_val(node, &u);
      return PlistValue{PlistNumber{static_cast<double>(u)}};
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return PlistValue{PlistNumber{d}};
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      double seconds = dateSeconds(node).value_or(sec);
      // libplist keeps the fraction of a date before 2001 without its sign:
      // only later dates carry a fraction that can be trusted.
      if (seconds >= 0) seconds += usec / 1e6;
      return PlistValue{PlistDate{seconds}};
    }
    case PLIST_DATA: {
      char* raw = nullptr;
      uint64_t length = 0;
      plist_get_data_val(node, &raw, &length);
      MallocOwned<char> owned(raw);
      auto* bytes = reinterpret_cast<const uint8_t*>(raw);
      return PlistValue{bytes ? PlistData(bytes, bytes + length) : PlistData{}};
    }
    case PLIST_ARRAY: {
      PlistArray out;
      out.reserve(plist_array_get_size(node));
      // An iterator, not an index: an array read from the binary form has
      // no index of its own, and looking up each item walks the list anew.
      plist_array_iter it = nullptr;
      plist_array_new_iter(node, &it);
      MallocOwned<void> ownedIter(it);
      for (;;) {
        plist_t child = nullptr;
        plist_array_next_item(node, it, &child);
        if (!child) break;
        auto item = fromNode(child, depth + 1);
        if (!item) return std::nullopt;
        out.push_back(std::move(*item));
      }
      return PlistValue{std::move(out)};
    }
    case PLIST_DICT: {
      PlistDict out;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      MallocOwned<void> ownedIter(it);
      for (;;) {
        char* key = nullptr;
        plist_t child = nullptr;
        plist_dict_next_item(node, it, &key, &child);
        MallocOwned<char> ownedKey(key);
        if (!child) break;
        auto item = fromNode(child, depth + 1);
        if (!item) return std::nullopt;
        out.emplace_back(key ? key : "", std::move(*item));
      }
      return PlistValue{std::move(out)};
    }
    default:
      return std::nullopt;
  }
}

plist_t toNode(const PlistValue& value) {
  struct Visitor {
    plist_t operator()(const std::string& s) const { return plist_new_string(s.c_str()); }
    plist_t operator()(const PlistNumber& n) const { return plist_new_real(n.value); }
    plist_t operator()(bool b) const { return plist_new_bool(b); }
    plist_t operator()(const PlistDate& d) const {
      // The stored form holds whole seconds in 32 bits; a date beyond it is clamped.
      double seconds =
          std::isnan(d.seconds) ? 0 : std::clamp(d.seconds, -2147483648.0, 2147483647.0);
      double whole = std::floor(seconds);
      auto usec = std::clamp(static_cast<int32_t>((seconds - whole) * 1e6), 0, 999999);
      return plist_new_date(static_cast<int32_t>(whole), usec);
    }
    plist_t operator()(const PlistData& d) const {
      return plist_new_data(reinterpret_cast<const char*>(d.data()), d.size());
    }
    plist_t operator()(const PlistArray& a) const {
      plist_t node = plist_new_array();
      for (const auto& item : a) plist_array_append_item(node, toNode(item));
      return node;
    }
    plist_t operator()(const PlistDict& d) const {
      plist_t node = plist_new_dict();
      for (const auto& [key, item] : d) plist_dict_set_item(node, key.c_str(), toNode(item));
      return node;
    }
  };
  return std::visit(Visitor{}, value.value);
}

}  // namespace

bool operator==(const PlistValue& a, const PlistValue& b) { return a.value == b.value; }

const PlistValue* plistLookup(const PlistDict& dict, std::string_view key) {
  for (const auto& [k, v] : dict) {
    if (k == key) return &v;
  }
  return nullptr;
}

std::optional<PlistValue> parsePropertyList(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > UINT32_MAX) return std::nullopt;
  // libplist recurses as deep as the file nests, and aborts on a key that
  // holds a NUL byte: only a file found within bounds reaches it.
  if (!propertyListWithinBounds(bytes)) return std::nullopt;
  plist_t raw = nullptr;
  if (bytes.size() >= 8 && bytes.substr(0, 6) == "bplist") {
    plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &raw);
  } else {
    plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &raw);
  }
  if (!raw) return std::nullopt;
  PlistNode node(raw);
  return fromNode(node.get(), 0);
}

std::optional<PlistValue> readPropertyListFile(const std::string& path) {
  // A large file is first judged from the parts that the structure check
  // looks at: a hostile one is refused without being read whole.
  constexpr size_t kReadWhole = size_t{64} << 10;
  GuardedRead file = readGuardedFile(path, kGuardedFileMaxBytes, [](int fd, size_t size) {
    return size <= kReadWhole || propertyListFileMayBeWithinBounds(fd, size);
  });
  if (file.outcome != GuardedRead::Outcome::read) return std::nullopt;
  return parsePropertyList(file.bytes);
}

std::optional<std::string> xmlOf(plist_t node) {
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(node, &xml, &length);
  MallocOwned<char> owned(xml);
  if (!xml) return std::nullopt;
  return std::string(xml, length);
}

std::string xmlPropertyList(const PlistValue& value) {
  PlistNode node(toNode(value));
  return xmlOf(node.get()).value_or(std::string());
}

}  // namespace common
