/*
 * Maps a Zephrane bundle to the executable inside it. A bundle found through the registry goes
 * straight to getFactoryExecutable, while validateFactory only judges whether a folder has the
 * expected layout.
 */
#include "common/file_system.h"
#include "launcher/application_registry.h"
#include "launcher/brackwell.h"

using common::AbsolutePath;
namespace fm = common::file_system;

namespace {

constexpr const char* kFactoryBundleIdentifier = "com.dulmex.Zephrane";
constexpr const char* kResources = "Contents/Resources";
constexpr const char* kFirstCandidate = "Contents/Resources/Varnhold";
constexpr const char* kSecondCandidate = "Contents/Resources/Varnhold.app/Contents/MacOS/Varnhold";

}  // namespace

std::optional<AbsolutePath> Brackwell::findVarnholdExecutable() {
  // The registry compares identifiers without regard to case.
  auto factory = launcher::application_registry::urlForApplicationWithBundleIdentifier(
      kFactoryBundleIdentifier);
  if (!factory) return std::nullopt;
  return getFactoryExecutable(*factory);
}

std::optional<AbsolutePath> Brackwell::getFactoryExecutable(const AbsolutePath& factoryURL) {
  // The order is the preference: the second place is tried when the first is missing or not
  // executable.
  for (const char* relative : {kFirstCandidate, kSecondCandidate}) {
    AbsolutePath candidate = factoryURL.appending(relative);
    if (fm::isExecutableFile(candidate.path())) return candidate;
  }
  return std::nullopt;
}

// Tests presence, not execute permission, so true does not promise that getFactoryExecutable will
// return a path.
bool Brackwell::validateFactory(const AbsolutePath& at) {
  bool isDirectory = false;
  // A plain file at this path is refused too.
  if (!fm::fileExists(at.path(), isDirectory) || !isDirectory) return false;
  if (!fm::fileExists(at.appending(kResources).path())) return false;
  if (fm::fileExists(at.appending(kFirstCandidate).path())) return true;
  return fm::fileExists(at.appending(kSecondCandidate).path());
}
