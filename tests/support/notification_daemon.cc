/*
 * Runs dunst as a child process and reads back what it displayed through a script that dunst
 * starts. Both constructors only compose a configuration and pass it to start, which installs the
 * recorder, writes the file, launches the daemon and waits for its bus name. The recorder appends
 * JSON lines to a file beside itself, and shown parses that file anew at each call. The bus and
 * the display must therefore be running before construction.
 */
#include "tests/support/notification_daemon.h"

#include <signal.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>

namespace test_support {

bool NotificationDaemon::installed() { return access("/usr/bin/dunst", X_OK) == 0; }

namespace {

std::string recorderRule(const std::string& recorder) {
  return "[record]\n"
         "    summary = \"*\"\n"
         "    script = " +
         recorder + "\n";
}

}  // namespace

NotificationDaemon::NotificationDaemon(const PrivateSessionBus& bus, const VirtualDisplay& display,
                                       const std::string& markup, const std::string& iconPath) {
  // The doubled backslashes leave a literal \n in the file, which dunst itself turns into a line
  // break. An empty `iconPath` drops the whole icon_path line rather than setting it to nothing.
  start(bus, display,
        "[global]\n"
        "    markup = " +
            markup +
            "\n"
            "    format = \"<b>%a</b>\\n%s\\n%b\"\n"
            "    font = DejaVu Sans 11\n"
            "    width = 420\n"
            "    timeout = 0\n" +
            (iconPath.empty() ? "" : "    icon_path = " + iconPath + "\n") +
            recorderRule(recorder_));
}

NotificationDaemon::NotificationDaemon(const PrivateSessionBus& bus,
                                       const VirtualDisplay& display) {
  start(bus, display, readFile("/etc/xdg/dunst/dunstrc") + "\n" + recorderRule(recorder_));
}

void NotificationDaemon::start(const PrivateSessionBus& bus, const VirtualDisplay& display,
                               const std::string& configuration) {
  copyExecutable(fixturePath("notification_recorder"), recorder_);
  writeFile(dir_ / "dunstrc", configuration);
  // A home and configuration folders of its own: no drop-in of the caller's.
  std::vector<std::string> env{bus.environmentEntry(), "DISPLAY=" + display.name(),
                               "HOME=" + dir_.path(), "XDG_CONFIG_HOME=" + dir_ / "config",
                               "PATH=/usr/bin:/bin"};
  process_ = std::make_unique<Process>(
      "/usr/bin/dunst", std::vector<std::string>{"dunst", "-config", dir_ / "dunstrc"}, env);
  // Starting the process says nothing about readiness, so this blocks until the name has an owner,
  // for 20 seconds at most.
  RunResult owned =
      run("/usr/bin/gdbus",
          {"gdbus", "wait", "--session", "--timeout", "20", "org.freedesktop.Notifications"},
          environmentWith({bus.environmentEntry()}));
  // An owned name is not enough, since another service on the bus could hold it; the daemon must
  // also still be running.
  if (owned.exitStatus != 0 || process_->hasEnded()) {
    throw std::runtime_error("dunst did not start: " + process_->errSoFar());
  }
}

NotificationDaemon::~NotificationDaemon() {
  process_->signal(SIGTERM);
  // The wait ends before the members are destroyed, so dunst is gone when its temporary folder is
  // removed.
  process_->wait();
}

std::vector<nlohmann::json> NotificationDaemon::shown() const {
  std::vector<nlohmann::json> shown;
  std::istringstream lines(readFile(record_));
  // A last line without its newline sets eof and is left out, so a record still being written is
  // never parsed half done.
  for (std::string line; std::getline(lines, line) && !lines.eof();) {
    shown.push_back(nlohmann::json::parse(line));
  }
  return shown;
}

}  // namespace test_support
