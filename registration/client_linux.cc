// The client bundle read once: its Info.plist, its icon and its extension.
#include <sys/stat.h>
#include <unistd.h>

#include "common/absolute_path.h"
#include "common/application_identity.h"
#include "common/bundle.h"
#include "common/extension_info.h"
#include "common/file_system.h"
#include "common/names.h"
#include "registration/client.h"
#include "registration/desktop_entry.h"
#include "registration/resolution.h"

namespace registration {

using common::AbsolutePath;
using common::Bundle;
using common::PlistDict;

namespace {

// Tries the candidates in the order iconCandidates gives them and returns the first that passes
// every test, so an earlier one wins even when several exist. stat follows symbolic links, so a
// link to a regular file counts, while a folder or a dangling link is passed over.
std::optional<std::string> iconOf(const std::string& bundlePath, const PlistDict& info) {
  for (const std::string& candidate : desktop::iconCandidates(bundlePath, info)) {
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        common::names::fitsTextFile(candidate)) {
      return candidate;
    }
  }
  return std::nullopt;
}

std::string resolved(const std::string& path) {
  return common::file_system::canonicalPath(AbsolutePath::fromPath(path).path());
}

}  // namespace

// Stops at the first check that fails. An UnusableExtension does not stop the client:
// clientToRegister stores whatever comes back and still returns the client.
FoundExtension extensionOfClient(const std::string& clientBundle) {
  auto appex = Bundle::atURL(
      AbsolutePath::fromPath(clientBundle).appending("Contents/PlugIns/FinderSync.appex"));
  if (!appex) return NoExtension{};
  auto identifier = appex->bundleIdentifier();
  if (!identifier || !common::names::isValidBusName(*identifier)) {
    return UnusableExtension{"the extension's bundle identifier is not usable as a bus name: " +
                             withoutLineBreaks(identifier.value_or("(none)"))};
  }
  // The extension's executable ships as Fernwatch unless its bundle names another.
  std::string name = appex->namedExecutable().value_or("Fernwatch");
  // Only the path is composed here; whether the file may be run is tested later, by
  // clientToRegister.
  std::string executable = appex->url().appending("Contents/MacOS/" + name).path();
  if (!common::names::fitsTextFile(executable)) {
    return UnusableExtension{"the extension's path is not UTF-8 text without control characters"};
  }
  const PlistDict& info = appex->infoDictionary();
  std::string appName = common::extension_info::appDisplayName(info);
  // The values are matched to Extension's members by position, and the first four are all strings,
  // so a changed order would still compile.
  Extension extension{*identifier, executable, appName,
                      common::extension_info::openInTitle(appName),
                      common::extension_info::urlScheme(info)};
  if (!common::names::fitsTextFile(extension.toolbarName)) {
    return UnusableExtension{
        "the extension's AppDisplayName is not UTF-8 text without control characters"};
  }
  return extension;
}

// Checks run from the folder inwards, and the first failure returns its one line. Those lines
// begin with the absolute path before links are resolved, which is the one the user will
// recognise.
common::Expected<Client> clientToRegister(const std::string& path) {
  AbsolutePath url = AbsolutePath::fromPath(path);
  bool isDirectory = false;
  if (!common::file_system::fileExists(url.path(), isDirectory) || !isDirectory) {
    return common::Problem{url.path() + ": no such bundle"};
  }
  // Paths inside the bundle are built from the resolved path from here on. If /home/a/App is a
  // link to /opt/App, `given` stays /home/a/App while `bundlePath` and `executable` begin with
  // /opt/App.
  std::string bundlePath = common::file_system::canonicalPath(url.path());
  if (!common::names::fitsTextFile(bundlePath)) {
    return common::Problem{url.path() +
                           ": a path that is not UTF-8 or holds control characters cannot stand " +
                           "in a desktop entry"};
  }
  std::string infoPath = bundlePath + "/Contents/Info.plist";
  auto info = common::readPropertyListFile(infoPath);
  if (!info || !info->asDict())
    return common::Problem{url.path() + ": no readable Info.plist at " + infoPath};
  Bundle bundle(AbsolutePath::fromPath(bundlePath), *info->asDict());
  auto identifier = bundle.bundleIdentifier();
  if (!identifier || identifier->empty()) {
    return common::Problem{url.path() + ": no bundle identifier (CFBundleIdentifier) in " +
                           infoPath};
  }
  // The identifier becomes the file name in desktopFileName(), so being non-empty is not enough.
  if (!common::names::isValidDesktopFileId(*identifier)) {
    return common::Problem{url.path() + ": the bundle identifier \"" +
                           withoutControlCharacters(*identifier) + "\" cannot name a desktop file"};
  }
  std::string executable = bundlePath + "/Contents/MacOS/" + bundle.mainExecutableName();
  if (!common::names::fitsTextFile(executable)) {
    return common::Problem{url.path() +
                           ": the main executable's name (CFBundleExecutable) is not UTF-8 text " +
                           "without control characters"};
  }
  if (!common::file_system::isExecutableFile(executable)) {
    return common::Problem{url.path() + ": no executable at " + executable};
  }
  Client client;
  client.argument = path;
  client.given = url.path();
  client.bundlePath = bundlePath;
  client.identifier = *identifier;
  client.name = common::applicationIdentity(url, bundle, "").name;
  if (!common::names::fitsTextFile(client.name)) {
    return common::Problem{url.path() +
                           ": the application's name is not UTF-8 text without control characters"};
  }
  client.executable = executable;
  client.schemes = desktop::urlSchemes(bundle.infoDictionary());
  client.categories = desktop::mainCategories(bundle.infoDictionary());
  client.iconSource = iconOf(bundlePath, bundle.infoDictionary());
  // Set only when no candidate was accepted, and then to the first one. With candidates a.png and
  // a.svg, finding just a.svg sets iconSource and reports nothing; finding neither reports a.png.
  // The emptiness test also guards front(), which needs an element.
  if (auto candidates = desktop::iconCandidates(bundlePath, bundle.infoDictionary());
      !client.iconSource && !candidates.empty()) {
    client.missingIcon = candidates.front();
  }
  client.extension = extensionOfClient(bundlePath);
  // The pointer is null both for no extension and for an unusable one, so extensionRuns stays
  // false in either case.
  if (const Extension* extension = client.usableExtension()) {
    client.extensionRuns = access(extension->executable.c_str(), X_OK) == 0;
  }
  return client;
}

// Has no failure result: without a readable Info.plist, the identifier stays empty and iconSource
// unset. Name, executable, schemes and categories are left empty in every case, and the extension
// stays NoExtension, so callers must not rely on them.
Client clientToRemove(const std::string& path) {
  Client client;
  client.argument = path;
  client.given = AbsolutePath::fromPath(path).path();
  // Links are resolved as in clientToRegister, because the registered files record the resolved
  // path and a linked one would not match them.
  client.bundlePath = resolved(path);
  auto info = common::readPropertyListFile(client.bundlePath + "/Contents/Info.plist");
  if (info && info->asDict()) {
    client.iconSource = iconOf(client.bundlePath, *info->asDict());
    // Which entry is the bundle's own by its name.
    if (const auto* identifier = common::plistLookup(*info->asDict(), "CFBundleIdentifier")) {
      // A CFBundleIdentifier that is not a string leaves the identifier empty.
      if (const std::string* text = identifier->asString()) client.identifier = *text;
    }
  }
  return client;
}

}  // namespace registration
