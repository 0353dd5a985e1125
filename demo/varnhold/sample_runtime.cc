/*
 * Turns the launcher's command line into what the application acts on and says.
 * applicationArguments puts "--" before the launcher's own arguments so that they pass option
 * parsing untouched, and handedArguments takes it off again afterwards. From those, firstURL picks
 * the URL and folderOfURL decodes its folder, which the remaining functions word for the user.
 */
#include "demo/varnhold/sample_runtime.h"

#include <gio/gio.h>

#include <nlohmann/json.hpp>

#include "common/text.h"

namespace sample_runtime {

std::optional<std::string> applicationIdOf(const char* identity) {
  if (!identity || !g_application_id_is_valid(identity)) return std::nullopt;
  return std::string(identity);
}

std::vector<std::string> applicationArguments(const std::vector<std::string>& argv) {
  constexpr std::string_view kBundlePath = "--bundle-path=";
  std::vector<std::string> parsed;
  std::vector<std::string> rest;
  for (size_t i = 0; i < argv.size(); ++i) {
    // Only the first match counts, as parsed then holds two elements: {"v", "--bundle-path=/b",
    // "-x"} becomes {"v", "--bundle-path=/b", "--", "-x"}.
    if (i == 0 || (parsed.size() == 1 && argv[i].starts_with(kBundlePath))) {
      parsed.push_back(argv[i]);
    } else {
      rest.push_back(argv[i]);
    }
  }
  parsed.push_back("--");
  parsed.insert(parsed.end(), rest.begin(), rest.end());
  return parsed;
}

std::vector<std::string> handedArguments(const std::vector<std::string>& remaining) {
  std::vector<std::string> handed(remaining.begin() + (remaining.empty() ? 0 : 1), remaining.end());
  // Takes off one "--" at most, so a second one that the launcher was given stays an argument.
  if (!handed.empty() && handed.front() == "--") handed.erase(handed.begin());
  return handed;
}

std::optional<std::string> firstURL(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (g_uri_peek_scheme(argument.c_str())) return argument;
  }
  return std::nullopt;
}

std::optional<std::string> folderOfURL(std::string_view url) {
  size_t query = url.find('?');
  if (query == std::string_view::npos) return std::nullopt;
  std::string_view value = url.substr(query + 1);
  // Without a '#', find gives npos and substr keeps everything. A '&' does not end the value:
  // "x:?arg=%2Fa&b#c" names "/a&b".
  value = value.substr(0, value.find('#'));
  if (!value.starts_with("arg=")) return std::nullopt;
  std::string escaped(value.substr(4));
  g_autoptr(GBytes) bytes = g_uri_unescape_bytes(escaped.c_str(), -1, nullptr, nullptr);
  if (!bytes) return std::nullopt;  // a '%' without two hex digits after it
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // The size is passed on because the decoded bytes may hold a NUL, and data may be null when
  // there are none.
  return std::string(data ? data : "", size);
}

std::string shownFolder(const std::string& folder, const std::string& home) {
  std::string base = home;
  while (base.size() > 1 && base.ends_with('/')) base.pop_back();
  if (base.empty() || base == "/") return folder;
  if (folder == base) return "~";
  // The added slash keeps a sibling out: with home "/home/u", "/home/u/src" becomes "~/src" but
  // "/home/u2" stays whole.
  if (folder.starts_with(base + "/")) return "~" + folder.substr(base.size());
  return folder;
}

std::string openedNotification(const std::string& name, const std::string& shownFolder,
                               const std::string& url) {
  using common::text::validUTF8;
  // dump() throws on invalid UTF-8, and a folder decoded from a URL can hold such bytes, so both
  // texts are repaired first.
  nlohmann::json object{{"title", validUTF8(name + " opened " + shownFolder)},
                        {"body", validUTF8(url)}};
  return object.dump();
}

std::string openReport(long pid, std::string_view how, const std::vector<std::string>& arguments,
                       const std::string& folder, bool exists) {
  std::string text = "  Varnhold (pid " + std::to_string(pid) + ") " + std::string(how) + ":";
  for (const std::string& argument : arguments) text += " " + argument;
  text += "\n  the folder to open: " + folder + (exists ? " (exists)" : "") + "\n";
  return text;
}

}  // namespace sample_runtime
