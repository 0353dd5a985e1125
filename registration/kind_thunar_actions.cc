// Thunar's custom actions: <config>/Thunar/uca.xml, started from the
// system's list where the user has none. A registration for every user
// writes none: a user's own uca.xml hides the system's whole, so an action
// there would reach only users who never changed their actions.
#include "registration/extension_files.h"
#include "registration/file_kind.h"
#include "registration/thunar_actions.h"

namespace registration {

namespace {

/// What a new uca.xml holds besides the action.
constexpr std::string_view kEmptyActions =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n";

// The system's list the user's starts from: the first Thunar/uca.xml of the
// system's configuration folders that is there; "" for none.
std::string systemActions(const Places& places, const Snapshot& snapshot) {
  for (const std::string& candidate : places.systemActionCandidates()) {
    if (snapshot.reachable.contains(candidate)) return candidate;
  }
  return {};
}

// The user's list, whether its folder is there, the system's lists and Thunar.
Reads reads(const Places& places, const Client&, Mode, const Snapshot& sofar) {
  if (places.system) return {};
  std::string path = places.thunarActions();
  Reads reads{.files = {path},
              .lookUps = {path.substr(0, path.rfind('/'))},
              .reachable = places.systemActionCandidates(),
              .programs = {"thunar"}};
  if (std::string system = systemActions(places, sofar); !system.empty()) {
    reads.files.push_back(system);
  }
  return reads;
}

// What the user's uca.xml starts from when there is none: the system's
// actions (so that they stay in Thunar), else an empty list.
std::string seedActions(const Resolution& r, std::vector<std::string>& warnings) {
  std::string system = systemActions(r.places, r.snapshot);
  if (system.empty()) return std::string(kEmptyActions);
  auto text = r.consult(system, warnings);
  if (!text || !thunar::layoutOf(*text)) return std::string(kEmptyActions);
  return *text;
}

// Thunar's list is changed when there is an action to add or one to take out;
// a user without a list of their own gets one only where Thunar is installed
// (a copy of the system's list would hide its later changes from them).
bool changes(const Resolution& r) {
  if (r.places.system) return false;
  if (r.removal()) return !r.staleActivations.empty();
  return (r.extension || !r.staleActivations.empty()) &&
         (r.snapshot.file(r.places.thunarActions()).present() ||
          r.snapshot.programs.contains("thunar"));
}

struct Edit {
  std::optional<std::string> before;
  std::string seed;
  std::optional<std::string> after;  // none: not a list of Thunar actions
};

Edit edit(const Resolution& r, std::vector<std::string>& warnings) {
  Edit edit;
  if (const auto* text = r.snapshot.file(r.places.thunarActions()).text()) edit.before = *text;
  if (r.removal() && !edit.before) return edit;
  if (!r.removal()) edit.seed = seedActions(r, warnings);
  edit.after = edit.before.value_or(edit.seed);
  for (const std::string& identifier : r.staleActivations) {
    if (edit.after) edit.after = thunar::withoutAction(*edit.after, thunarActionId(identifier));
  }
  if (!r.removal() && r.extension && edit.after) {
    edit.after = thunar::withAction(*edit.after, thunarActionId(r.extension->identifier),
                                    thunarAction(*r.extension));
  }
  if (r.removal() && edit.after) edit.seed = seedActions(r, warnings);
  return edit;
}

std::optional<common::Problem> check(const Resolution& r) {
  if (!changes(r)) return std::nullopt;
  const FileState& state = r.snapshot.file(r.places.thunarActions());
  if (const std::string* failure = state.failure()) return common::Problem{*failure};
  if (r.removal()) return std::nullopt;
  std::vector<std::string> warnings;  // the plan gives them
  if (!edit(r, warnings).after) {
    return common::Problem{r.places.thunarActions() +
                           " is not a list of Thunar actions (no <actions> closed by " +
                           "</actions>); it is left as it is"};
  }
  return std::nullopt;
}

// A file left holding just what registration would have started it from goes.
Contribution plan(const Resolution& r, const std::vector<Contribution>&) {
  Contribution made;
  if (!changes(r)) return made;
  Edit planned = edit(r, made.warnings);
  // A file that is not Thunar's list holds no action of ours to take out.
  if (!planned.after) return made;
  // The list keeps our action: the folder made for it stays on record.
  if (!r.removal() && r.extension)
    made.madeConfigFolders = madeForConfigFile(r, r.places.thunarActions());
  if (*planned.after == planned.before.value_or(planned.seed)) return made;
  if (*planned.after == kEmptyActions || *planned.after == planned.seed) {
    made.change(r.places.thunarActions(), std::nullopt);
  } else {
    made.change(r.places.thunarActions(), *planned.after);
  }
  return made;
}

std::vector<WrittenFolder> written(const Places& places) {
  if (places.system) return {};
  std::string path = places.thunarActions();
  return {{path.substr(0, path.rfind('/')), {path.substr(path.rfind('/') + 1)}}};
}

}  // namespace

FileKind thunarActions() {
  return {"uca.xml", Topic::extension, reads, check, plan, nullptr, written};
}

}  // namespace registration
