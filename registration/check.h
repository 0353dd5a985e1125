#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registration/client.h"
#include "registration/places.h"
#include "registration/plan.h"
#include "registration/snapshot.h"

// What bundle-register --check finds wrong with a registered bundle: the
// registration's own plan compared with the snapshot it was made from, and
// nothing changed. Each kind of finding is one row of a table.

namespace registration {

enum class FindingKind {
  bundleGone,     // the bundle's folder is gone; files of ours still name it
  notReachable,   // the bundle's folder cannot be reached now (a drive not mounted)
  unusable,       // the bundle is there but cannot be registered
  notRegistered,  // nothing of ours names the bundle
  missing,        // a file of ours is missing
  damaged,        // a file of ours holds what we never wrote
  edited,         // someone else edited our desktop entry (it is kept)
  schemeTaken,    // a scheme of the bundle opens in another application
  iconMissing,    // the icon the Info.plist names is not in the bundle
  outOfDate,      // a file of ours written for an earlier state of the bundle
  leftOver,       // a file of ours that the bundle no longer needs
};

struct Finding {
  FindingKind kind;
  std::string subject;  // a path, or what the kind's words apply to
  std::string detail = {};
};

/// What --check looks at for one bundle.
struct CheckInput {
  std::string bundle;        // the bundle's path
  bool bundleThere = false;  // whether it is a folder
  /// Why a bundle that is no folder may only be out of reach now; none when it is gone.
  std::optional<std::string> unreachable = std::nullopt;
  const Client* client = nullptr;         // none when it cannot be resolved
  std::string unusable;                   // why not, when it is there
  std::vector<std::string> registeredBy;  // the files of ours that name it
  const Snapshot* snapshot = nullptr;     // with client: what the plan was made from
  const Plan* plan = nullptr;             // with client: the registration's plan
  const Places* places = nullptr;
};

/// One kind of finding: its words in the line, and what finds it.
struct CheckKind {
  FindingKind kind;
  std::string_view words;
  void (*find)(const CheckInput&, std::vector<Finding>&);
};
/// Every kind, in the order their lines are written.
const std::vector<CheckKind>& checkKinds();

/// The findings for one bundle, in the table's order. A file of ours that
/// only follows another finding (out of date, left over) is not listed when
/// something else is found for the bundle.
std::vector<Finding> findingsOf(const CheckInput& input);

/// "<bundle>: <words>: <subject>[ (<detail>)]", one line whatever it holds.
std::string findingLine(const std::string& bundle, const Finding& finding);
/// "<n> bundle(s) checked: all well" or "...: <m> problem(s) found".
std::string summaryLine(size_t bundles, size_t findings);

}  // namespace registration
