#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the sample runtime (the sample factory's Varnhold) makes of what its
// launcher hands it: the command line of the launcher's child (the runtime's
// path, --bundle-path=<bundle>, then the launcher's own arguments) and the
// identity in __CFBundleIdentifier. Plain text work; the window, the bus and
// the files are in varnhold.cc.

namespace sample_runtime {

/// The runtime's application id for the identity it was handed: the
/// identity itself when it is a valid application id (a D-Bus bus name
/// without a leading ':' and no element starting with a digit, as
/// g_application_id_is_valid says); none otherwise, and the runtime then runs
/// unnamed: no bus name, no single instance, windows under its program name.
std::optional<std::string> applicationIdOf(const char* identity);

/// The command line the runtime's GApplication parses: element 0,
/// --bundle-path=<bundle> (the first one, the launcher's), then "--" and
/// every other argument as it stands, so that the launcher's arguments
/// (which may look like options: "-x") are handed on as text and never end
/// the runtime with "Unknown option".
std::vector<std::string> applicationArguments(const std::vector<std::string>& argv);

/// The arguments of a command line the runtime handles (without element 0,
/// the options GApplication took and the "--" of applicationArguments).
std::vector<std::string> handedArguments(const std::vector<std::string>& remaining);

/// The first argument that is a URL (a scheme, then ':'), as handed.
std::optional<std::string> firstURL(const std::vector<std::string>& arguments);

/// The folder an open URL names: the value of its query "arg=" decoded
/// (bytes as they are, not necessarily UTF-8); none when the query is not
/// "arg=...".
std::optional<std::string> folderOfURL(std::string_view url);

/// `folder` as the user reads it, the home folder written "~".
std::string shownFolder(const std::string& folder, const std::string& home);

/// The object of the com.zephrane.postNotification signal that has the
/// launcher show "<name> opened <shown folder>" with the URL as its body.
std::string openedNotification(const std::string& name, const std::string& shownFolder,
                               const std::string& url);

/// The lines the runtime reports for an open: what it was handed and the
/// folder, "(exists)" after it when it is a folder that exists.
std::string openReport(long pid, std::string_view how, const std::vector<std::string>& arguments,
                       const std::string& folder, bool exists);

}  // namespace sample_runtime
