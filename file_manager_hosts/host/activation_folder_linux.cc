// The activation folder read from the disk: its .service files, each read
// again only when it has changed.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "common/bundle_layout.h"
#include "common/guarded_file.h"
#include "common/owned.h"
#include "file_manager_hosts/host/extension_host.h"

namespace fm_host {
namespace {

// What tells one version of a file from another without reading it. A link
// counts as what it leads to, as the reader follows it.
std::string identityOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 && lstat(path.c_str(), &st) != 0) return "";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
         std::to_string(st.st_mode) + ":" + std::to_string(st.st_size) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ":" +
         std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
}

}  // namespace

ActivationFolder::ActivationFolder(std::string folder, Log log)
    : folder_(std::move(folder)), log_(std::move(log)) {}

Registrations ActivationFolder::scan() {
  std::vector<std::string> files;
  common::Owned<DIR, closedir> directory(opendir(folder_.c_str()));
  present_ = directory != nullptr;
  if (directory) {
    while (dirent* entry = readdir(directory.get())) {
      std::string_view file = entry->d_name;
      if (file.ends_with(".service")) files.emplace_back(file);
    }
  }
  std::sort(files.begin(), files.end());

  std::map<std::string, Known> seen;
  Registrations registrations;
  std::map<std::string, std::string> executables;
  for (const auto& file : files) {
    std::string path = folder_ + "/" + file;
    std::string identity = identityOf(path);
    auto known = files_.find(file);
    if (known != files_.end() && !identity.empty() && known->second.identity == identity) {
      seen[file] = known->second;
    } else {
      Known fresh{identity, std::nullopt, std::nullopt};
      common::GuardedRead read = common::readGuardedFile(path);
      if (read.outcome == common::GuardedRead::Outcome::read) {
        fresh.name = markedServiceName(read.bytes);
        if (fresh.name) fresh.executable = activationExecutable(read.bytes);
      } else if (read.outcome != common::GuardedRead::Outcome::missing) {
        log_("passed over " + path + ": " + common::guardedReadFailure(read));
      }
      seen[file] = fresh;
    }
    if (const auto& name = seen[file].name) {
      registrations[*name] += file + "@" + identity + ";";
      executables.try_emplace(*name, seen[file].executable.value_or(""));
    }
  }
  files_ = std::move(seen);
  executables_ = std::move(executables);
  last_ = registrations;
  return registrations;
}

namespace {

// The extension finds its bundle three folders above the path it was started
// by, as the bus daemon gives it: the Exec's own words.
std::string infoPlistOf(const std::string& executable) {
  return common::bundle_layout::bundleOfStartPath(executable).path() + "/Contents/Info.plist";
}

}  // namespace

Registrations ActivationFolder::current() const {
  Registrations registrations = last_;
  for (auto& [name, stamp] : registrations) {
    auto executable = executables_.find(name);
    if (executable == executables_.end() || executable->second.empty()) continue;
    stamp +=
        "|" + identityOf(executable->second) + "|" + identityOf(infoPlistOf(executable->second));
  }
  return registrations;
}

std::vector<std::string> ActivationFolder::configurationFiles(
    const Registrations& shadowing) const {
  std::vector<std::string> files;
  for (const auto& [name, executable] : executables_) {
    if (executable.empty() || !last_.count(name) || shadowing.count(name)) continue;
    files.push_back(executable);
    files.push_back(infoPlistOf(executable));
  }
  return files;
}

}  // namespace fm_host
