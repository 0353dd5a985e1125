// One run of registrations or removals, from the client bundles to the files
// written: one lock and one snapshot for the run.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "common/file_system.h"
#include "common/task.h"
#include "common/xdg_folders.h"
#include "registration/application_registration.h"
#include "registration/apply.h"
#include "registration/client.h"
#include "registration/file_kind.h"
#include "registration/plan.h"
#include "registration/snapshot.h"
#include "registration/system_bundle.h"
#include "registration/temporary_files.h"
#include "registration/user_files.h"

namespace registration {

using common::Problems;

namespace {

namespace fs = std::filesystem;

bool holdsDesktopFiles(const std::string& applications) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(applications, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->path().extension() == ".desktop") return true;
  }
  return false;
}

// Whether every desktop file below `applications` is a regular file: the
// tool would wait for ever on a FIFO, or read a device without end.
bool onlyRegularDesktopFiles(const std::string& applications) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(applications, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->path().extension() != ".desktop") continue;
    struct stat st;
    if (stat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  }
  return true;
}

// The MIME cache of the folder follows its desktop files, when the tool is
// there and the folder holds nothing it would hang on (that file has had its
// warning already). Its failure is a warning: the files are written.
void refreshDatabase(const std::string& applications, std::vector<std::string>& warnings) {
  if (!onlyRegularDesktopFiles(applications)) return;
  auto tool = programInPath("update-desktop-database");
  if (!tool) return;
  std::string failure;
  if (auto started = common::task::start(*tool, {*tool, applications}); !started) {
    failure = "could not be started: " + started.error().description();
  } else if (auto ended = common::task::waitForEnding(started.value()); !ended) {
    failure = "could not be waited for: " + ended.error().description();
  } else if (ended.value().signal != 0) {
    failure = "was ended by signal " + std::to_string(ended.value().signal);
  } else if (ended.value().exitStatus != 0) {
    failure = "ended with status " + std::to_string(ended.value().exitStatus);
  }
  if (!failure.empty()) {
    warnings.push_back(*tool + " " + failure + "; the desktop database of " + applications +
                       " may be out of date");
  }
}

// `client`, staged below `root`, as it lies once installed: the paths its
// files name without `root` (its icon is still read where it is staged).
common::Expected<Client> asInstalled(Client client, const std::string& root) {
  std::error_code ec;
  std::string base = fs::weakly_canonical(root, ec).string();
  auto installed = [&](std::string& path) {
    if (path.starts_with(base + "/")) path = path.substr(base.size());
  };
  if (!client.bundlePath.starts_with(base + "/")) {
    return common::Problem{client.argument + ": not below the staging folder " + root};
  }
  installed(client.bundlePath);
  installed(client.given);
  installed(client.executable);
  if (auto* extension = std::get_if<Extension>(&client.extension)) installed(extension->executable);
  return client;
}

// What a registration that changed nothing, or changed files, tells the user.
std::string registeredLine(const Plan& plan) {
  if (!plan.changesAnything()) return "already registered";
  if (plan.schemes.empty()) return "registered (no URL scheme)";
  std::string line = "registered (URL schemes: ";
  for (size_t i = 0; i < plan.schemes.size(); ++i) {
    line += (i ? ", " : "") + plan.schemes[i];
  }
  return line + ")";
}

// The files of a run that other programs write too: the user's default
// handlers and Thunar's actions.
std::vector<SharedFile> sharedFiles(const Snapshot& snapshot, const Places& places) {
  std::vector<SharedFile> shared;
  std::vector<std::string> paths{places.userMimeappsList()};
  if (!places.system) paths.push_back(places.thunarActions());
  for (const std::string& path : paths) {
    const auto* text = snapshot.file(path).text();
    shared.push_back({path, text ? *text : std::nullopt});
  }
  return shared;
}

// What a run writes at `path` once another program is found to have written
// `found` there: the plan made again from the snapshot with that text in it.
Replan replanner(const Snapshot& snapshot, const Client& client, const Places& places, Mode mode,
                 bool force) {
  return
      [&snapshot, &client, &places, mode, force](
          const std::string& path,
          const std::optional<std::string>& found) -> common::Expected<std::optional<std::string>> {
        Snapshot again = snapshot;
        FileState& state = again.files[path];
        state.kind = found ? FileState::Kind::regular : FileState::Kind::missing;
        state.setText(found);
        Plan made = plan(again, client, places, mode, force);
        if (made.refusal) return *made.refusal;
        for (const FileChange& change : made.changes) {
          if (change.path == path) return change.contents;
        }
        return found;
      };
}

// The folders registration writes into and the names it writes there,
// cleared of what a killed run left.
void removeLeftovers(const Places& places) {
  std::vector<WrittenFolder> folders;
  for (WrittenFolder& folder : writtenFolders(places)) {
    size_t star = folder.path.find("/*/");
    if (star == std::string::npos) {
      folders.push_back(std::move(folder));
      continue;
    }
    std::error_code ec;
    for (fs::directory_iterator it(folder.path.substr(0, star), ec), end; !ec && it != end;
         it.increment(ec)) {
      folders.push_back({it->path().string() + folder.path.substr(star + 2), folder.names});
    }
  }
  removeStaleTemporaryFiles(folders);
}

// The paths a carried-out plan may have changed, for the run's snapshot:
// the files written and removed (and so the folders made for them) and the
// folders let go.
std::vector<std::string> changedPaths(const Plan& plan) {
  std::vector<std::string> paths;
  for (const FileChange& change : plan.changes) paths.push_back(change.path);
  paths.insert(paths.end(), plan.foldersToRemove.begin(), plan.foldersToRemove.end());
  return paths;
}

// One run over several bundles: one lock, one snapshot grown bundle by
// bundle and read again where a bundle's plan changed it, each bundle
// planned against it and carried out all or nothing as if it ran alone,
// and the desktop database refreshed once at the end.
class Run {
 public:
  Run(const Places& places, Mode mode) : places_(places), mode_(mode), source_(diskSource()) {}

  // `client`'s plan carried out: what was done, or why not. A removal that
  // finds nothing registered is "not registered", and changes nothing.
  Outcome carryOut(const Client& client, bool force) {
    if (!cleared_) {
      removeLeftovers(places_);
      cleared_ = true;
    }
    // What the bundle before changed, read again only now that another
    // bundle is planned: a run of one bundle reads nothing twice.
    refreshSnapshot(snapshot_, changed_, *source_);
    changed_.clear();
    extendSnapshot(snapshot_, places_, client, mode_, *source_);
    Plan made = plan(snapshot_, client, places_, mode_, force);
    if (mode_ == Mode::removal && made.nothingRegistered && !made.refusal) {
      return {{}, std::move(made.warnings), "not registered"};
    }
    Outcome outcome;
    std::vector<std::string>& changed = changed_;
    if (made.refusal) {
      outcome.problems = Problems::of(made.refusal->line);
    } else {
      Applied applied =
          applyPlan(made, {places_.dataHome, places_.configHome}, sharedFiles(snapshot_, places_),
                    replanner(snapshot_, client, places_, mode_, force));
      changed = changedPaths(made);
      outcome = {std::move(applied.problems), std::move(made.warnings), {}};
      if (outcome.problems.ok()) {
        outcome.done = mode_ == Mode::removal ? "removed" : registeredLine(made);
        if (!places_.stage.empty() && outcome.done.starts_with("registered")) {
          outcome.done =
              "staged below " + places_.stage + " for /usr/share" + outcome.done.substr(10);
        }
      }
      // A package's staged entries get their cache from dpkg's trigger.
      if (made.refreshes && applied.changedFiles && places_.stage.empty()) {
        refreshing_ = outcomes_.size();
      }
    }
    if (mode_ == Mode::removal) {
      // With no desktop file left, the folder's cache describes nothing: the
      // folder goes back to how it was before the first registration.
      if (!holdsDesktopFiles(places_.applications())) {
        // Either may be gone already, and a folder the user filled stays.
        (void)unlink((places_.applications() + "/mimeinfo.cache").c_str());
        (void)rmdir(places_.applications().c_str());
        changed.push_back(places_.applications());
      }
    }
    return outcome;
  }

  void add(Outcome outcome) { outcomes_.push_back(std::move(outcome)); }

  // Every bundle's outcome, in order; the database refreshed when a desktop
  // entry changed, its warning the last such bundle's.
  std::vector<Outcome> finished() {
    if (refreshing_ && holdsDesktopFiles(places_.applications()))
      refreshDatabase(places_.applications(), outcomes_[*refreshing_].warnings);
    return std::move(outcomes_);
  }

 private:
  const Places& places_;
  Mode mode_;
  std::unique_ptr<FileSource> source_;
  Snapshot snapshot_;
  bool cleared_ = false;
  std::vector<std::string> changed_;  // by the bundle before, not read again yet
  std::optional<size_t> refreshing_;
  std::vector<Outcome> outcomes_;
};

// The same outcome for each of `paths`: the lock could not be had.
std::vector<Outcome> eachFailed(const std::vector<std::string>& paths, const Problems& problems) {
  return std::vector<Outcome>(paths.size(), Outcome{problems, {}, {}});
}

struct Outcomes {
  common::Problems problems;
  std::vector<Outcome> each;
};

}  // namespace

std::vector<Outcome> registerBundles(const std::vector<std::string>& paths, const Places& places,
                                     bool force) {
  if (paths.empty()) return {};
  Outcomes outcomes = underFolderLock(places.lockFolder(), [&]() -> Outcomes {
    Run run(places, Mode::registration);
    for (const std::string& path : paths) {
      auto resolved = clientToRegister(path);
      if (resolved && !places.stage.empty()) resolved = asInstalled(*resolved, places.stage);
      if (!resolved) {
        run.add({Problems::of(resolved.error().line), {}, {}});
        continue;
      }
      if (places.system && places.stage.empty()) {
        if (auto why = whyNotForEveryUser(*resolved)) {
          run.add({Problems::of(why->line), {}, {}});
          continue;
        }
      }
      run.add(run.carryOut(*resolved, force));
    }
    return {{}, run.finished()};
  });
  if (!outcomes.problems.ok()) return eachFailed(paths, outcomes.problems);
  return std::move(outcomes.each);
}

std::vector<Outcome> unregisterBundles(const std::vector<std::string>& paths,
                                       const Places& places) {
  if (paths.empty()) return {};
  Outcomes outcomes = underFolderLock(places.lockFolder(), [&]() -> Outcomes {
    Run run(places, Mode::removal);
    for (const std::string& path : paths) run.add(run.carryOut(clientToRemove(path), false));
    return {{}, run.finished()};
  });
  if (!outcomes.problems.ok()) return eachFailed(paths, outcomes.problems);
  return std::move(outcomes.each);
}

Outcome registerBundle(const std::string& path, const Places& places, bool force) {
  return registerBundles({path}, places, force).front();
}

Outcome unregisterBundle(const std::string& path, const Places& places) {
  return unregisterBundles({path}, places).front();
}

Outcome registerBundle(const std::string& path, bool force) {
  return registerBundle(path, Places::fromEnvironment(), force);
}

Outcome unregisterBundle(const std::string& path) {
  return unregisterBundle(path, Places::fromEnvironment());
}

}  // namespace registration
