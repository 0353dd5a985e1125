// One registration or removal, from the client bundle to the files written.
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
  for (const std::string& path : {places.userMimeappsList(), places.thunarActions()}) {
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
        state.read = found;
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

// The plan carried out: what was done, or why not; the database refreshed
// when a desktop entry changed.
Outcome carriedOut(Plan& plan, const Places& places, const std::string& done,
                   const std::vector<SharedFile>& shared, const Replan& replan) {
  if (plan.refusal) return {Problems::of(plan.refusal->line), {}, {}};
  Applied applied = applyPlan(plan, {places.dataHome, places.configHome}, shared, replan);
  if (plan.refreshes && applied.changedFiles && holdsDesktopFiles(places.applications()))
    refreshDatabase(places.applications(), plan.warnings);
  Outcome outcome{std::move(applied.problems), std::move(plan.warnings), {}};
  if (outcome.problems.ok()) outcome.done = done;
  return outcome;
}

}  // namespace

Outcome registerBundle(const std::string& path, const Places& places, bool force) {
  return underFolderLock(places.lockFolder(), [&]() -> Outcome {
    auto resolved = clientToRegister(path);
    if (!resolved) return {Problems::of(resolved.error().line), {}, {}};
    const Client& client = *resolved;
    removeLeftovers(places);
    Snapshot snapshot = takeSnapshot(places, client, Mode::registration);
    Plan made = plan(snapshot, client, places, Mode::registration, force);
    return carriedOut(made, places, registeredLine(made), sharedFiles(snapshot, places),
                      replanner(snapshot, client, places, Mode::registration, force));
  });
}

Outcome unregisterBundle(const std::string& path, const Places& places) {
  return underFolderLock(places.lockFolder(), [&]() -> Outcome {
    Client client = clientToRemove(path);
    removeLeftovers(places);
    Snapshot snapshot = takeSnapshot(places, client, Mode::removal);
    Plan made = plan(snapshot, client, places, Mode::removal);
    // Nothing to take back is no failure: the bundle is as -u leaves it.
    if (made.nothingRegistered && !made.refusal) {
      return {{}, std::move(made.warnings), "not registered"};
    }
    Outcome outcome = carriedOut(made, places, "removed", sharedFiles(snapshot, places),
                                 replanner(snapshot, client, places, Mode::removal, false));
    // With no desktop file left, the folder's cache describes nothing: the
    // folder goes back to how it was before the first registration.
    if (!holdsDesktopFiles(places.applications())) {
      // Either may be gone already, and a folder the user filled stays.
      (void)unlink((places.applications() + "/mimeinfo.cache").c_str());
      (void)rmdir(places.applications().c_str());
    }
    return outcome;
  });
}

Outcome registerBundle(const std::string& path, bool force) {
  return registerBundle(path, Places::fromEnvironment(), force);
}

Outcome unregisterBundle(const std::string& path) {
  return unregisterBundle(path, Places::fromEnvironment());
}

}  // namespace registration
