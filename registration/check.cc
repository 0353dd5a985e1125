// The findings of --check, each from the plan and the snapshot alone.
#include "registration/check.h"

#include <algorithm>

#include "common/log.h"
#include "registration/desktop_entry.h"

namespace registration {

namespace {

// The window keys that the entry `text` lacks or gives another value, named
// as a finding's detail: without them the desktop ties neither the client's
// windows nor its launches to the entry.
std::string windowKeysLacking(std::string_view text, const std::string& identifier) {
  std::string lacking;
  for (const auto& [key, value] : desktop::windowKeys(identifier)) {
    if (desktop::entryValue(text, key) == value) continue;
    lacking += (lacking.empty() ? "" : ", ") + key + "=" + value;
  }
  return lacking.empty() ? "" : "without " + lacking;
}

void findGone(const CheckInput& in, std::vector<Finding>& found) {
  if (in.bundleThere || in.registeredBy.empty()) return;
  if (in.unreachable) {
    found.push_back({FindingKind::notReachable, *in.unreachable,
                     "kept; bundle-register --prune takes it back once it is gone"});
    return;
  }
  found.push_back({FindingKind::bundleGone, "still registered by " + in.registeredBy.front(),
                   "bundle-register --prune or -u removes it"});
}

void findUnusable(const CheckInput& in, std::vector<Finding>& found) {
  if (in.bundleThere && !in.client) found.push_back({FindingKind::unusable, in.unusable});
  // What a registration would refuse: a file of ours that no longer
  // carries our mark counts as someone else's.
  if (in.plan && in.plan->refusal) found.push_back({FindingKind::unusable, in.plan->refusal->line});
}

// The subject stays empty, so findingLine goes straight from the words to the bracketed hint.
void findNotRegistered(const CheckInput& in, std::vector<Finding>& found) {
  if (in.client && in.registeredBy.empty()) {
    found.push_back({FindingKind::notRegistered, "", "bundle-register BUNDLE registers it"});
  }
}

// Every file the registration would write or remove now, but the user's
// mimeapps.list: what changes there follows from the schemes' findings.
void findFiles(const CheckInput& in, std::vector<Finding>& found) {
  if (!in.client || in.registeredBy.empty()) return;
  std::string entry = in.places->applications() + "/" + in.client->desktopFileName();
  for (const FileChange& change : in.plan->changes) {
    if (change.path == in.places->userMimeappsList()) continue;
    const FileState& state = in.snapshot->file(change.path);
    if (!change.contents) {
      found.push_back({FindingKind::leftOver, change.path});
    } else if (!state.present()) {
      found.push_back({FindingKind::missing, change.path});
    } else if (change.path == entry) {
      // Ours as we wrote it (an earlier state of the bundle), or so edited
      // that a registration writes it anew.
      const auto* text = state.text();
      bool ourText = text && *text && desktop::sealOf(**text) != desktop::Seal::edited;
      found.push_back({ourText ? FindingKind::outOfDate : FindingKind::damaged, change.path,
                       text && *text ? windowKeysLacking(**text, in.client->identifier) : ""});
    } else {
      found.push_back({FindingKind::damaged, change.path});
    }
  }
}

void findEdited(const CheckInput& in, std::vector<Finding>& found) {
  if (in.plan && in.plan->keptEdited) {
    found.push_back({FindingKind::edited, *in.plan->keptEdited,
                     "kept; bundle-register --force writes it anew"});
  }
}

// An unregistered bundle is passed over, as it has claimed no scheme yet. An empty `list` means no
// file sets a default, which changes only the detail.
void findSchemesTaken(const CheckInput& in, std::vector<Finding>& found) {
  if (!in.plan || in.registeredBy.empty()) return;
  for (const SchemeKept& kept : in.plan->schemesKept) {
    found.push_back(
        {FindingKind::schemeTaken, kept.scheme + " opens in " + kept.holder,
         kept.list.empty() ? "no default names anyone" : "the default in " + kept.list});
  }
}

void findIconMissing(const CheckInput& in, std::vector<Finding>& found) {
  if (in.client && in.client->missingIcon) {
    found.push_back({FindingKind::iconMissing, *in.client->missingIcon});
  }
}

bool followsOthers(FindingKind kind) {
  return kind == FindingKind::outOfDate || kind == FindingKind::leftOver;
}

}  // namespace

const std::vector<CheckKind>& checkKinds() {
  static const std::vector<CheckKind> kinds{
      {FindingKind::bundleGone, "bundle gone", findGone},
      {FindingKind::notReachable, "not reachable now", nullptr},  // found with the gone bundles
      {FindingKind::unusable, "cannot be registered", findUnusable},
      {FindingKind::notRegistered, "not registered", findNotRegistered},
      {FindingKind::missing, "missing", findFiles},
      {FindingKind::damaged, "damaged", nullptr},  // found with the missing files
      {FindingKind::edited, "edited by someone else", findEdited},
      {FindingKind::schemeTaken, "scheme taken", findSchemesTaken},
      {FindingKind::iconMissing, "icon missing", findIconMissing},
      {FindingKind::outOfDate, "out of date", nullptr},  // found with the missing files
      {FindingKind::leftOver, "left over", nullptr},     // found with the missing files
  };
  return kinds;
}

std::vector<Finding> findingsOf(const CheckInput& input) {
  std::vector<Finding> found;
  for (const CheckKind& kind : checkKinds()) {
    if (kind.find) kind.find(input, found);
  }
  // With one file missing and another out of date, only the missing one is listed; two left-over
  // files alone both stay.
  if (std::any_of(found.begin(), found.end(),
                  [](const Finding& f) { return !followsOthers(f.kind); })) {
    std::erase_if(found, [](const Finding& f) { return followsOthers(f.kind); });
  }
  // In the table's order.
  auto rank = [](FindingKind kind) {
    const auto& kinds = checkKinds();
    return std::find_if(kinds.begin(), kinds.end(),
                        [&](const CheckKind& k) { return k.kind == kind; }) -
           kinds.begin();
  };
  // findFiles mixes kinds in plan order, so damaged A, missing B, damaged C becomes B, A, C; the
  // stable sort keeps A before C.
  std::stable_sort(found.begin(), found.end(),
                   [&](const Finding& a, const Finding& b) { return rank(a.kind) < rank(b.kind); });
  return found;
}

// The kind must have a row in checkKinds(), as the search result is used without a test against
// end(). Escaping comes last, so it covers the bundle, subject and detail alike.
std::string findingLine(const std::string& bundle, const Finding& finding) {
  const auto& kinds = checkKinds();
  auto kind = std::find_if(kinds.begin(), kinds.end(),
                           [&](const CheckKind& k) { return k.kind == finding.kind; });
  std::string line = bundle + ": " + std::string(kind->words);
  if (!finding.subject.empty()) line += ": " + finding.subject;
  if (!finding.detail.empty()) line += " (" + finding.detail + ")";
  return common::escapedForLog(line);
}

// For example, 1 and 0 give "1 bundle checked: all well", and 2 and 1 give "2 bundles checked: 1
// problem found".
std::string summaryLine(size_t bundles, size_t findings) {
  std::string line =
      std::to_string(bundles) + (bundles == 1 ? " bundle" : " bundles") + " checked: ";
  if (findings == 0) return line + "all well";
  return line + std::to_string(findings) + (findings == 1 ? " problem" : " problems") + " found";
}

}  // namespace registration
