#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "registration/system_bundle.h"

namespace registration {

namespace {

// The line why `path` (from / down to what the bundle runs) is no safe
// step: anyone but root could put other code there.
std::optional<std::string> unsafeStep(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return path + " cannot be looked at";
  if (st.st_uid != 0)
    return path + " is not owned by root (owner " + std::to_string(st.st_uid) + ")";
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    return path + " may be written by " + ((st.st_mode & S_IWOTH) ? "others" : "its group");
  }
  return std::nullopt;
}

// The line why others cannot use `path`: read it (`read`), and search the
// folder or run the file.
std::optional<std::string> closedToOthers(const std::string& path, bool read, bool run) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return path + " cannot be looked at";
  mode_t needed = (read ? S_IROTH : 0) | (run ? S_IXOTH : 0);
  if ((st.st_mode & needed) == needed) return std::nullopt;
  std::string what = S_ISDIR(st.st_mode) ? "searched" : "run";
  return path + " may not be " +
         (read && run ? "read and " + what
          : read      ? "read"
                      : what) +
         " by other users";
}

// `path` and every folder above it up to /.
std::vector<std::string> stepsTo(const std::string& path) {
  std::vector<std::string> steps{"/"};
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    steps.push_back(path.substr(0, slash));
  }
  if (path != "/") steps.push_back(path);
  return steps;
}

std::string resolved(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : path;
}

}  // namespace

std::optional<common::Problem> whyNotForEveryUser(const Client& client) {
  std::vector<std::string> executables{client.executable};
  // An extension without a program to run starts nothing (registration
  // says so); one that has its program is every user's too.
  if (const Extension* extension = client.usableExtension(); extension && client.extensionRuns) {
    executables.push_back(extension->executable);
  }
  const std::string& bundle = client.bundlePath;
  auto refusal = [&](const std::string& line) {
    return common::Problem{client.argument + ": not for every user: " + line +
                           "; every user would run code from it"};
  };
  for (const std::string& executable : executables) {
    // The folders that hold the executable as the bundle names it, then
    // where its links lead.
    std::string inBundle = resolved(executable.substr(0, executable.rfind('/'))) +
                           executable.substr(executable.rfind('/'));
    std::vector<std::string> steps = stepsTo(inBundle.substr(0, inBundle.rfind('/')));
    for (const std::string& step : stepsTo(resolved(executable))) steps.push_back(step);
    for (const std::string& step : steps) {
      if (auto why = unsafeStep(step)) return refusal(*why);
    }
    for (const std::string& step : steps) {
      // Every folder on the way is searched; the bundle's own are listed too.
      bool inside = step == bundle || step.starts_with(bundle + "/");
      if (auto why = closedToOthers(step, inside || step == steps.back(), true)) {
        return refusal(*why);
      }
    }
  }
  std::string plist = bundle + "/Contents/Info.plist";
  if (auto why = unsafeStep(plist)) return refusal(*why);
  if (auto why = closedToOthers(plist, true, false)) return refusal(*why);
  return std::nullopt;
}

}  // namespace registration
