// The plan from the snapshot alone: the resolution worked out once, the one
// ownership rule, and the checks and plans of the kinds' table run in order.
#include "registration/plan.h"

#include <algorithm>

#include "common/extension_protocol.h"
#include "registration/file_kind.h"
#include "registration/identifier_spelling.h"

namespace registration {

// Works out who else owns the file, none meaning it may be replaced for `bundlePath`. With
// `needsMarker`, a file that has a bundle mark but not the marker key set to "true" counts as a
// stranger's, whatever bundle it names.
std::optional<std::string> ownerOtherThan(const Ownership& rule, std::string_view text,
                                          const std::string& bundlePath, const Snapshot& snapshot) {
  auto mark = valueIn(text, rule.group, desktop::kBundleKey);
  bool marked =
      !rule.needsMarker ||
      valueIn(text, rule.group, common::extension_protocol::kActivationMarkerKey) == "true";
  // A mark absent from `bundlesThere` counts as a bundle that is gone, so the snapshot must have
  // looked up each marked bundle before this runs, or a living bundle's file would be taken over.
  if (marked && mark && (*mark == bundlePath || !snapshot.bundlesThere.contains(*mark))) {
    return std::nullopt;
  }
  if (marked && mark) return "the bundle at " + *mark;
  std::string owner(rule.stranger);
  auto name = valueIn(text, rule.group, rule.namingKey, rule.rawName);
  // With stranger "another program" and naming key "Exec", a file without that key gives "another
  // program (Exec=)" when `namedAlways` is set, else just "another program".
  if (name || rule.namedAlways) {
    owner += " (" + std::string(rule.namingKey) + "=" + name.value_or("") + ")";
  }
  return owner;
}

bool Plan::changesAnything() const {
  return std::any_of(changes.begin(), changes.end(),
                     [](const FileChange& change) { return change.changes; });
}

namespace {

Plan refused(common::Problem refusal) {
  Plan plan;
  plan.refusal = std::move(refusal);
  return plan;
}

}  // namespace

Plan plan(const Snapshot& snapshot, const Client& client, const Places& places, Mode mode,
          bool force) {
  const Resolution r = resolve(snapshot, client, places, mode, force);
  if (auto refusal = spellingRefusal(r)) return refused(std::move(*refusal));
  // Every kind is checked before any is planned, so a refusal carries no changes; the first one in
  // table order is reported.
  for (const FileKind& kind : fileKinds()) {
    if (auto refusal = kind.check(r)) return refused(std::move(*refusal));
  }
  std::vector<Contribution> contributions;
  // Each kind sees the contributions of the kinds before it, so the table's order matters. One is
  // pushed per kind, which keeps the indexes here and in `fileKinds()` the same for the topic
  // lookup below.
  for (const FileKind& kind : fileKinds()) contributions.push_back(kind.plan(r, contributions));

  Plan made;
  made.schemes = r.schemes;
  made.schemesKept = r.schemesKept;
  made.nothingRegistered = r.nothingRegistered();
  std::vector<Warning> warnings = r.warnings;
  for (size_t i = 0; i < contributions.size(); ++i) {
    Contribution& each = contributions[i];
    for (FileChange& change : each.changes) made.changes.push_back(std::move(change));
    for (std::string& line : each.warnings) {
      warnings.push_back({fileKinds()[i].topic, std::move(line)});
    }
    made.foldersToRemove.insert(made.foldersToRemove.end(), each.foldersToRemove.begin(),
                                each.foldersToRemove.end());
    // When several kinds report an edited file, the last in table order stands.
    if (each.keptEdited) made.keptEdited = each.keptEdited;
  }
  // Nothing is rewritten that would not change.
  for (FileChange& change : made.changes) {
    const FileState& state = snapshot.file(change.path);
    // New contents count as a change when the snapshot has no text for the file or a different
    // one; a removal counts only when the file is present.
    change.changes = change.contents ? state.text() == nullptr || *state.text() != change.contents
                                     : state.present();
  }
  std::erase_if(made.changes, [](const FileChange& change) { return !change.changes; });
  if (places.system) made.folderMode = 0755;
  // Runs after the unchanged entries are dropped, so rewriting a desktop entry with the same text
  // asks for no refresh, while removing one does.
  made.refreshes = std::any_of(made.changes.begin(), made.changes.end(), [&](const auto& c) {
    return c.path.starts_with(places.applications() + "/") && c.path.ends_with(".desktop");
  });
  // In the order the user reads them: by what they are about.
  std::stable_sort(warnings.begin(), warnings.end(),
                   [](const Warning& a, const Warning& b) { return a.topic < b.topic; });
  for (Warning& warning : warnings) made.warnings.push_back(std::move(warning.line));
  return made;
}

}  // namespace registration
