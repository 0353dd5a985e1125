#include "common/file_system.h"
#include "common/names.h"
#include "launcher/application_registry.h"
#include "launcher/brackwell.h"
#include "launcher/trusted_path.h"

using common::AbsolutePath;
namespace fm = common::file_system;

namespace {

constexpr const char* kFactoryBundleName = "Zephrane.app";
constexpr const char* kResources = "Contents/Resources";
constexpr const char* kFirstCandidate = "Contents/Resources/Varnhold";
constexpr const char* kSecondCandidate = "Contents/Resources/Varnhold.app/Contents/MacOS/Varnhold";

}  // namespace

std::optional<AbsolutePath> Brackwell::findVarnholdExecutable() {
  // The registry is told the factory's own spelling: another one counts
  // only when no bundle has it. A bundle that a desktop entry names is run
  // only when no one but the user and root can have put it, or its Varnhold,
  // where they are: anyone may register a path, and some folders are anyone's.
  launcher::application_registry::Lookup lookup{
      std::string(common::names::kFactoryBundleIdentifier), kFactoryBundleName,
      [](const AbsolutePath& bundle) {
        auto executable = getFactoryExecutable(bundle);
        return launcher::trusted_path::trusted(bundle.path(),
                                               executable ? executable->path() : bundle.path());
      }};
  auto factory = launcher::application_registry::urlForApplicationWithBundleIdentifier(lookup);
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
