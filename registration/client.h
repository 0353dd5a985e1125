#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/expected.h"

// A client bundle as the registration sees it, resolved once: where it is,
// what it is called, what it runs, the schemes it handles, its icon, and
// what it holds of a Finder extension.

namespace registration {

/// What registration needs to know of one extension bundle
/// (<client>/Contents/PlugIns/FinderSync.appex).
struct Extension {
  std::string identifier;  // the bundle identifier, a valid bus name
  std::string executable;  // absolute path of its main executable
  std::string toolbarName;
  std::string toolbarToolTip;
  /// The scheme its open action hands folders to, as configured (its first URL scheme).
  std::optional<std::string> urlScheme = std::nullopt;
};
/// A client without an extension bundle.
struct NoExtension {};
/// An extension bundle that cannot be registered, and why.
struct UnusableExtension {
  std::string why;
};
/// What a client bundle holds of a Finder extension.
using FoundExtension = std::variant<NoExtension, Extension, UnusableExtension>;

/// The extension bundle inside `clientBundle`. Names and paths must be UTF-8
/// without control characters: the files they go into cannot hold anything else.
FoundExtension extensionOfClient(const std::string& clientBundle);

struct Client {
  /// The path as given, and made absolute: what the lines for the user name.
  std::string argument;
  std::string given;
  /// The path with every link resolved: what the files record.
  std::string bundlePath;
  std::string identifier;
  std::string name;
  std::string executable;  // absolute path of the main executable
  std::vector<std::string> schemes;
  /// The freedesktop main categories of its LSApplicationCategoryType.
  std::vector<std::string> categories;
  /// The bundle's PNG or SVG icon file, when it has one.
  std::optional<std::string> iconSource;
  /// Where the icon that the Info.plist names should be, when it is not there.
  std::optional<std::string> missingIcon = std::nullopt;
  FoundExtension extension;
  /// Whether the extension's executable may be run (checked when it has one).
  bool extensionRuns = false;

  /// The desktop file's name: "<identifier>.desktop".
  std::string desktopFileName() const { return identifier + ".desktop"; }
  /// The extension, when it has a usable one.
  const Extension* usableExtension() const { return std::get_if<Extension>(&extension); }
};

/// The client bundle at `path`, to be registered; or the one line why it
/// cannot be (no bundle, no readable Info.plist or identifier, a name or path
/// that no desktop entry can hold, no executable).
common::Expected<Client> clientToRegister(const std::string& path);

/// The client bundle at `path`, to be taken back: it need not exist any more
/// (then only its path is known).
Client clientToRemove(const std::string& path);

}  // namespace registration
