// The user's default handlers: <config>/mimeapps.list and the lists it is read with.
// A package's files set no default: with one handler of a scheme, GIO and
// xdg-mime take it from the MIME cache that dpkg's trigger refreshes.
#include "registration/file_kind.h"

namespace registration {

namespace {

Reads reads(const Places& places, const Client&, Mode, const Snapshot&) {
  if (!places.stage.empty()) return {};
  return {.files = places.mimeappsLists()};
}

std::optional<common::Problem> check(const Resolution& r) {
  if (r.removal() && r.ours.empty()) return std::nullopt;
  if (const std::string* failure = r.snapshot.file(r.places.userMimeappsList()).failure()) {
    return common::Problem{*failure};
  }
  return std::nullopt;
}

// The list as the resolution leaves it; an empty list is removed.
Contribution plan(const Resolution& r, const std::vector<Contribution>&) {
  Contribution made;
  if (!r.places.stage.empty()) return made;
  if (r.removal() && r.ours.empty()) return made;
  if (r.list == r.listBefore.value_or("")) return made;
  if (r.list.empty()) {
    made.change(r.places.userMimeappsList(), std::nullopt);
  } else {
    made.change(r.places.userMimeappsList(), r.list);
  }
  return made;
}

std::vector<WrittenFolder> written(const Places& places) {
  if (!places.stage.empty()) return {};
  return {{places.configHome, {"mimeapps.list"}}};
}

}  // namespace

FileKind mimeappsList() {
  return {"mimeapps.list", Topic::schemes, reads, check, plan, nullptr, written};
}

}  // namespace registration
