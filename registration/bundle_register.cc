// bundle-register [-u [--purge] | --force | --update] BUNDLE..., --check
// [BUNDLE...], --prune: makes each client bundle an installed desktop application (its
// desktop entry, and the default handler of its URL schemes where they have
// none), takes that back, says what is wrong with it, or removes the
// registrations of bundles that are gone, or brings copies of the installed
// programs in them up to date.
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/tool_options.h"
#include "registration/application_registration.h"
#include "registration/copies.h"
#include "registration/maintenance.h"
#include "registration/running_file_managers.h"

namespace {

// One line, whatever the paths in it hold.
void report(std::string line) {
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = '?';
  }
  common::writeToStandardError("bundle-register: " + line + "\n");
}

// What was done or found, on standard output: one line each.
void say(const std::string& line) { std::cout << line + "\n" << std::flush; }

struct Options {
  bool unregister = false;
  bool check = false;
  bool prune = false;
  bool purge = false;
  bool force = false;
  bool update = false;
  bool system = false;
  std::string dataDir = registration::Places::kSystemDataFolder;
  std::string configDir = registration::Places::kSystemConfigFolder;
  std::string stage;
  std::vector<std::string> bundles;

  /// The places this run reads and writes: the user's, or the system's.
  registration::Places places() const {
    if (!stage.empty()) return registration::Places::forStage(stage);
    return system ? registration::Places::forSystem(dataDir, configDir)
                  : registration::Places::fromEnvironment();
  }
};

// The options, in the order --help lists them; they come before the bundles.
struct OptionRow {
  std::string_view flag;
  bool Options::*field;
  std::string_view help;
};
constexpr OptionRow kOptions[] = {
    {"-u", &Options::unregister, "take the registration back (also for a bundle already deleted)"},
    {"--purge", &Options::purge,
     "with -u: also remove the launcher's user defaults file (and its lock file\n"
     "            unless a launcher of the bundle runs); name the bundle's own folders"},
    {"--force", &Options::force,
     "registering: also write anew a desktop entry someone else edited"},
    {"--check", &Options::check,
     "change nothing; say what is wrong with each bundle (every registered one\n"
     "            when none is named): status 1 when something is"},
    {"--prune", &Options::prune, "take back the registration of every bundle that is gone"},
    {"--update", &Options::update,
     "replace each copy of the launcher or of Fernwatch in the bundle that is\n"
     "            older than the installed program (links and newer copies stay)"},
    {"--system", &Options::system,
     "as root: for every user of the machine, in /usr/local/share and\n"
     "            /etc/xdg/mimeapps.list (with -u, --check, --prune and --update too)"},
};

// The options that take a folder, for --system.
struct FolderOptionRow {
  std::string_view flag;
  std::string Options::*field;
  std::string_view help;
};
constexpr FolderOptionRow kFolderOptions[] = {
    {"--data-dir", &Options::dataDir,
     "with --system: the system's data folder instead of /usr/local/share"},
    {"--config-dir", &Options::configDir,
     "with --system: the folder of the system's mimeapps.list\n"
     "            instead of /etc/xdg"},
    {"--stage", &Options::stage,
     "with --system, for a package's build: write below DIR what an\n"
     "            installation into /usr/share holds of the bundle staged there"},
};

constexpr const char* kUsage =
    "usage: bundle-register [--system] [-u [--purge] | --force] BUNDLE... | --update BUNDLE... | "
    "--check [BUNDLE...] | --prune";

std::string description() {
  std::string text =
      "Makes each client bundle an installed desktop application: its desktop entry,\n"
      "the default handler of its URL schemes where they have none, and for a client\n"
      "with a Finder extension the extension's activation file and file-manager actions.\n"
      "On a registered bundle it rewrites only what is missing or damaged.\n";
  for (const OptionRow& row : kOptions) {
    text += "  " + std::string(row.flag) + std::string(12 - 2 - row.flag.size(), ' ') +
            std::string(row.help) + "\n";
  }
  for (const FolderOptionRow& row : kFolderOptions) {
    text += "  " + std::string(row.flag) + " DIR\n            " + std::string(row.help) + "\n";
  }
  return text;
}

// The options and bundles of `argv`, or what makes them a usage error.
common::Expected<Options> parse(int argc, char** argv) {
  using common::Problem;
  using common::quotedWord;
  Options options;
  bool folderGiven = false;
  int i = 1;
  for (; i < argc; ++i) {
    std::string_view argument = argv[i];
    const OptionRow* row = nullptr;
    for (const OptionRow& each : kOptions) {
      if (each.flag == argument) row = &each;
    }
    const FolderOptionRow* folder = nullptr;
    for (const FolderOptionRow& each : kFolderOptions) {
      if (each.flag == argument) folder = &each;
    }
    if (folder) {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        return Problem{std::string(folder->flag) + " takes a folder"};
      }
      std::error_code ec;
      options.*(folder->field) =
          std::filesystem::absolute(argv[++i], ec).lexically_normal().string();
      std::string& value = options.*(folder->field);
      while (value.size() > 1 && value.back() == '/') value.pop_back();
      folderGiven = true;
      continue;
    }
    if (!row) break;
    options.*(row->field) = true;
  }
  for (; i < argc; ++i) {
    // "-" is a bundle's name; anything else that looks like an option is not.
    if (argv[i][0] == '-' && argv[i][1] != '\0') {
      bool known = false;
      for (const OptionRow& each : kOptions) known = known || each.flag == argv[i];
      for (const FolderOptionRow& each : kFolderOptions) known = known || each.flag == argv[i];
      return Problem{(known ? "the option " + quotedWord(argv[i]) + " after a bundle"
                            : "unknown option " + quotedWord(argv[i]))};
    }
    options.bundles.push_back(argv[i]);
  }
  int modes = options.unregister + options.check + options.prune + options.update;
  if (modes > 1) return Problem{"-u, --check, --prune and --update go one at a time"};
  if (options.purge && !options.unregister) return Problem{"--purge goes only with -u"};
  if (folderGiven && !options.system) {
    return Problem{"--data-dir, --config-dir and --stage go only with --system"};
  }
  if (!options.stage.empty() && modes != 0) return Problem{"--stage goes only with registering"};
  if (options.purge && options.system) {
    return Problem{"--purge goes only with a user's -u: the launcher's defaults are each user's"};
  }
  if (options.force && modes != 0) return Problem{"--force goes only with registering"};
  if (options.prune && !options.bundles.empty()) {
    return Problem{"--prune takes no bundle, but was given " + quotedWord(options.bundles[0])};
  }
  if (!options.check && !options.prune && !(options.update && options.system) &&
      options.bundles.empty()) {
    return Problem{"no bundle given"};
  }
  return options;
}

// Reports a registration's or removal's outcome; whether it went well.
// Whether a registration or removal of this run changed a client with a
// Finder extension, whose file-manager actions some file managers read only
// as they start.
bool actionsChanged = false;

bool reported(const std::string& bundle, const registration::Outcome& outcome) {
  for (const std::string& warning : outcome.warnings) report("warning: " + warning);
  if (!outcome.problems.ok()) {
    report(outcome.problems.oneLine());
    return false;
  }
  say(common::escapedForLog(bundle) + ": " + outcome.done);
  // -u takes the actions back also for a bundle already deleted.
  if (outcome.done.starts_with("removed") ||
      (outcome.done.starts_with("registered") &&
       common::file_system::isDirectory(bundle + "/Contents/PlugIns/FinderSync.appex"))) {
    actionsChanged = true;
  }
  return true;
}

// Every bundle in one run; the lines once the run is done, in the bundles' order.
int registerAll(const Options& options) {
  auto outcomes = registration::registerBundles(options.bundles, options.places(), options.force);
  int status = 0;
  for (size_t i = 0; i < outcomes.size(); ++i) {
    if (!reported(options.bundles[i], outcomes[i])) status = 1;
  }
  return status;
}

int unregisterAll(const Options& options) {
  auto places = options.places();
  int status = 0;
  // Without --purge, every bundle in one run.
  if (!options.purge) {
    auto outcomes = registration::unregisterBundles(options.bundles, places);
    for (size_t i = 0; i < outcomes.size(); ++i) {
      if (!reported(options.bundles[i], outcomes[i])) status = 1;
    }
    return status;
  }
  for (const std::string& bundle : options.bundles) {
    // Who the bundle was, read before its registration goes.
    std::vector<std::string> identifiers;
    std::string bundlePath = registration::clientToRemove(bundle).bundlePath;
    std::map<std::string, std::vector<std::string>> registered;
    if (options.purge) {
      registered = registration::registeredBundles(places);
      auto files = registered.find(bundlePath);
      identifiers = registration::identifiersOf(
          bundle, files == registered.end() ? std::vector<std::string>{} : files->second, places);
    }
    if (!reported(bundle, registration::unregisterBundle(bundle, places))) {
      status = 1;
      continue;
    }
    if (!options.purge) continue;
    auto purged = registration::purgeDefaults(identifiers, bundlePath, places, registered);
    for (const std::string& line : purged.lines) say(common::escapedForLog(bundle + ": " + line));
    for (const std::string& failure : purged.failures) report(failure);
    if (!purged.failures.empty()) status = 1;
  }
  return status;
}

// The installed programs that copies in a bundle are compared with.
const registration::copies::InstalledPrograms kInstalled{BRACKWELL_INSTALLED_LAUNCHER,
                                                         BRACKWELL_INSTALLED_EXTENSION};

// --update BUNDLE...: the copies of the installed programs brought up to
// date, one line per executable on standard output, problems on standard error.
int updateAll(const Options& options) {
  int status = 0;
  // --update --system alone: every bundle registered for every user.
  std::vector<std::string> bundles = options.bundles;
  if (bundles.empty()) {
    for (const auto& [bundle, files] : registration::registeredBundles(options.places())) {
      if (common::file_system::isDirectory(bundle)) bundles.push_back(bundle);
    }
  }
  for (const std::string& bundle : bundles) {
    auto outcome = registration::copies::updateCopies(bundle, kInstalled);
    for (const std::string& line : outcome.done) say(line);
    for (const std::string& problem : outcome.problems) report(problem);
    if (!outcome.problems.empty()) status = 1;
  }
  return status;
}

int checkAll(const Options& options) {
  auto places = options.places();
  auto registered = registration::registeredBundles(places);
  std::vector<std::string> bundles = options.bundles;
  if (bundles.empty()) {
    for (const auto& [bundle, files] : registered) bundles.push_back(bundle);
  }
  size_t findings = 0;
  int status = 0;
  auto all = registration::checkBundles(bundles, places, registered);
  for (size_t i = 0; i < bundles.size(); ++i) {
    const std::string& bundle = bundles[i];
    const auto& checked = all[i];
    if (!checked.problems.ok()) {
      report(checked.problems.oneLine());
      status = 1;
      continue;
    }
    for (const auto& finding : checked.findings) say(findingLine(checked.bundle, finding));
    findings += checked.findings.size();
    if (!common::file_system::isDirectory(bundle)) continue;
    for (const std::string& line : registration::copies::findOldCopies(bundle, kInstalled)) {
      say(line);
      ++findings;
    }
  }
  say(registration::summaryLine(bundles.size(), findings));
  return findings > 0 ? 1 : status;
}

// The gone bundles taken back in one run; the lines once it is done, in the
// order of the registered bundles.
int pruneAll(const Options& options) {
  auto places = options.places();
  std::vector<std::string> gone;
  // Each registered bundle that is no folder: gone, or the line why it is kept.
  std::vector<std::pair<std::string, std::optional<std::string>>> missing;
  for (const auto& [bundle, files] : registration::registeredBundles(places)) {
    if (common::file_system::isDirectory(bundle)) continue;
    // A drive not mounted, a folder that cannot be searched: the bundle may come back.
    auto why = registration::whyNotReachable(bundle);
    if (!why) gone.push_back(bundle);
    missing.emplace_back(bundle, why);
  }
  auto outcomes = registration::unregisterBundles(gone, places);
  int status = 0;
  size_t next = 0;
  for (auto& [bundle, why] : missing) {
    if (why) {
      say(common::escapedForLog(bundle + ": kept: not reachable now (" + *why + ")"));
      continue;
    }
    auto& outcome = outcomes[next++];
    if (outcome.problems.ok()) outcome.done += " (the bundle is gone)";
    if (!reported(bundle, outcome)) status = 1;
  }
  if (gone.empty()) say("no registered bundle is gone");
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::string help = description();
  if (auto status = common::answerStandardOption(argc, argv, "bundle-register", kUsage, help)) {
    return *status;
  }
  auto options = parse(argc, argv);
  if (!options) {
    common::writeToStandardError(
        common::usageErrorLine("bundle-register", options.error().line, kUsage) + "\n");
    return 2;
  }
  // Files every user reads are root's to write: a refusal changes nothing.
  if (options->system && options->stage.empty() && geteuid() != 0) {
    report("--system registers for every user of the machine: only root may run it");
    return 1;
  }
  if (options->check) return checkAll(*options);
  if (options->update) return updateAll(*options);
  int status = options->prune        ? pruneAll(*options)
               : options->unregister ? unregisterAll(*options)
                                     : registerAll(*options);
  if (actionsChanged) {
    for (const std::string& note : registration::fileManagerRestartNotes()) {
      say("bundle-register: " + note);
    }
  }
  return status;
}
