#pragma once

#include <string_view>

#include "common/absolute_path.h"

// The rules of an application bundle's layout on disk, in one place: what a
// bundle is called and where an executable sits inside one.
//
//   <Name>.app/                      a bundle: a folder named "*.app"
//     Contents/Info.plist
//     Contents/MacOS/<executable>    the bundle is three folders up

namespace common::bundle_layout {

/// Whether `name` (one path component) names a bundle: it ends in ".app"
/// with at least one character before the suffix (".app" alone does not).
bool isBundleName(std::string_view name);

/// The last component of `path` (all of it when it holds no '/').
std::string_view lastComponent(std::string_view path);

/// The bundle's name without ".app": the last component of `path`, less the
/// suffix when it is a bundle name, as it stands otherwise.
std::string_view bundleBaseName(std::string_view path);

/// Whether `executable` lies in a bundle's Contents/MacOS folder.
inline bool isInContentsMacOS(const AbsolutePath& executable) {
  AbsolutePath folder = executable.removingLastComponent();
  AbsolutePath contents = folder.removingLastComponent();
  return folder.path().ends_with("/MacOS") && contents.path().ends_with("/Contents");
}

/// Whether element 0 of an argument vector names the path its program was
/// started by: it holds a '/'. An empty one or a bare name (found on PATH)
/// does not.
inline bool namesAPath(std::string_view element0) {
  return element0.find('/') != std::string_view::npos;
}

/// The bundle of an executable laid out as <bundle>/Contents/MacOS/<executable>:
/// three folders up, whatever those folders are called.
inline AbsolutePath bundleOfExecutable(const AbsolutePath& executable) {
  return executable.removingLastComponent().removingLastComponent().removingLastComponent();
}

/// The bundle of a program started as `element0`: its path made absolute (a
/// relative one counts from the working directory), its "." and ".."
/// segments removed by their text, less three components, never compared
/// with any name.
inline AbsolutePath bundleOfStartPath(std::string_view element0) {
  return bundleOfExecutable(AbsolutePath::fromPath(element0).removingDotSegments());
}

}  // namespace common::bundle_layout
