/*
 * Judges one executable of a bundle against the installed program and words the result for the
 * user. classify works only on facts its caller has already read and touches no file; the Finding
 * it returns then goes, with the same Slot, to one of the three line functions. Which one fits
 * depends on the kind: leftLine for what stays, updatedLine and oldCopyLine for an older copy.
 */
#include "registration/copies.h"

#include "common/log.h"

namespace registration::copies {

using common::escapedForLog;
using Kind = Finding::Kind;

// The order of the tests matters: a link is reported as a link whatever it points to, and a stamp
// of another program is foreign before any versions are compared. Only real copies carry the two
// versions.
Finding classify(const Slot& slot, bool exists, const std::optional<std::string>& linkTarget,
                 const std::optional<common::program_stamp::Stamp>& stamp,
                 const common::program_stamp::Stamp& installed) {
  if (!exists) return {Kind::missing, "", "", ""};
  if (linkTarget) return {Kind::link, "", "", *linkTarget};
  if (!stamp || stamp->program != slot.program) return {Kind::foreign, "", "", ""};
  auto order = common::program_stamp::compareVersions(stamp->version, installed.version);
  // An empty order means the versions cannot be compared, so it is tested before the value is
  // read; a negative order means the copy is older.
  Kind kind = !order        ? Kind::unknownVersion
              : *order < 0  ? Kind::older
              : *order == 0 ? Kind::current
                            : Kind::newer;
  return {kind, stamp->version, installed.version, ""};
}

std::string leftLine(const Slot& slot, const Finding& finding) {
  std::string path = escapedForLog(slot.path) + ": ";
  std::string program = slot.program + " " + escapedForLog(finding.version);
  switch (finding.kind) {
    case Kind::current:
      return path + "up to date (" + program + ")";
    case Kind::newer:
      return path + "left as it is: " + program + " is newer than the installed " +
             finding.installedVersion;
    case Kind::unknownVersion:
      return path + "left as it is: " + program + " cannot be compared with the installed " +
             finding.installedVersion;
    case Kind::link:
      return path + "left as it is: a symbolic link to " + escapedForLog(finding.detail);
    case Kind::foreign:
      return path + "left as it is: not a copy of " + slot.program;
    case Kind::missing:
      return path + "left as it is: no such file";
    // The callers replace or report an older copy instead of leaving it, so this kind only falls
    // through to the general line below.
    case Kind::older:
      break;
  }
  return path + "left as it is: an old copy of " + program;
}

std::string updatedLine(const Slot& slot, const Finding& finding) {
  return escapedForLog(slot.path) + ": updated from " + slot.program + " " +
         escapedForLog(finding.version) + " to " + finding.installedVersion;
}

std::string oldCopyLine(const std::string& bundle, const Slot& slot, const Finding& finding) {
  return escapedForLog(bundle) + ": old copy: " + escapedForLog(slot.path) + " is " + slot.program +
         " " + escapedForLog(finding.version) + " (installed: " + finding.installedVersion +
         "); bundle-register --update replaces it";
}

}  // namespace registration::copies
