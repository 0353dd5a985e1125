// The registration's readers of the user's files on any bytes: key files
// (desktop entries, activation files, mimeapps.list) and Thunar's uca.xml.
// The first byte picks the reader; the rest is the file. Each change keeps
// every byte it does not own: lines split and joined give the text back, a
// default set and taken away again leaves the list as it was (for a list that
// ends in a line end and held no default of ours), an action merged into a
// uca.xml is found there once and taking it out gives the file back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/key_file.h"
#include "registration/desktop_entry.h"
#include "registration/extension_files.h"
#include "registration/thunar_actions.h"

namespace {

constexpr std::string_view kOurs = "ours.desktop";
constexpr std::string_view kType = "x-scheme-handler/fuzz";

void check(bool condition) {
  if (!condition) std::abort();
}

void keyFile(std::string_view text) {
  std::string joined;
  for (const auto& line : common::key_file::linesOf(text)) {
    joined += line.text;
    joined += line.end;
  }
  check(joined == text);
  (void)common::key_file::rawValue(text, "Desktop Entry", "Exec");
  (void)registration::desktop::entryValue(text, "X-Brackwell-Bundle");
  (void)registration::desktop::handlesType(text, kType);
  std::string value(text.substr(0, 256));
  check(common::key_file::unescaped(common::key_file::escaped(value)) == value);
}

void mimeapps(std::string_view text) {
  std::string added = registration::desktop::withDefault(text, kType, kOurs);
  auto defaults = registration::desktop::defaultApplications(added, kType);
  (void)defaults;
  std::string removed = registration::desktop::withoutDefault(added, kOurs);
  (void)registration::desktop::withoutDefault(
      text, kOurs, {}, registration::desktop::Removal::whereItIsTheOnlyDefault);
  bool plain = text.find(kOurs) == std::string_view::npos &&
               text.find("Default Applications") == std::string_view::npos &&
               text.find('[') == std::string_view::npos &&
               text.find('\r') == std::string_view::npos;
  if (plain && (text.empty() || text.back() == '\n')) check(removed == text);
}

void actions(std::string_view text) {
  const std::string id = "fernwatch-fuzz.FinderSync";
  registration::Extension extension{"fuzz.FinderSync", "/A%f's.app/Fernwatch", "N<&>",
                                    "Open in N<&>"};
  std::string action = registration::thunarAction(extension);
  auto layout = registration::thunar::layoutOf(text);
  auto merged = registration::thunar::withAction(text, id, action);
  check(merged.has_value() == layout.has_value());
  if (!merged) return;
  auto after = registration::thunar::layoutOf(*merged);
  check(after.has_value());
  size_t ours = 0;
  for (const auto& span : after->actions) ours += span.uniqueId == id;
  size_t before = 0;
  for (const auto& span : layout->actions) before += span.uniqueId == id;
  check(ours == (before == 0 ? 1 : before));
  if (before == 0 && layout->actionsEnd > 0 && text[layout->actionsEnd - 1] == '\n') {
    check(registration::thunar::withoutAction(*merged, id) == text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      keyFile(text);
      break;
    case 1:
      mimeapps(text);
      break;
    default:
      actions(text);
  }
  return 0;
}
