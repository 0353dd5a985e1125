// Whole-process benchmark of the extension's menu request, as the file
// manager makes it:
//   per request: today's command line, one Fernwatch process per request
//                (`Fernwatch menu 1`), from spawn to exit;
//   over the bus: the Menu call answered by the running extension process;
//   first request: the Menu call that starts the process through D-Bus
//                activation (the process is ended before each one);
//   module: the Nautilus module's background menu, cached (as for the second
//           to fourth of Nautilus's asks per right-click) and not.
//
// extension_bench [--runs=N] [--activations=M]
#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fernwatch/extension_service.h"
#include "file_manager_hosts/host/extension_bus_gdbus.h"
#include "file_manager_hosts/host/extension_host.h"
#include "tests/support/extension_world.h"
#include "tests/support/session_bus.h"

extern char** environ;

using namespace test_support;
using Clock = std::chrono::steady_clock;

namespace {

// Used as the extension's bus name, as the Menu call's destination and in the owner lookup, so all
// three have to agree.
const std::string kName = "com.example.bench.FinderSync";

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes the samples by value, so sorting leaves the caller's order alone. Needs at least one
// sample: front(), back() and size() - 1 mean nothing on an empty vector.
void report(const char* what, std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  // The index is q times the count, rounded down and capped at the last one. With 1000 samples the
  // median is samples[500]; with 50, p99 gives index 49, the same sample as max.
  auto at = [&](double q) {
    return samples[std::min(samples.size() - 1, size_t(q * samples.size()))];
  };
  std::printf("%-44s n=%-5zu min %7.3f  median %7.3f  p90 %7.3f  p99 %7.3f  max %7.3f ms\n", what,
              samples.size(), samples.front(), at(0.5), at(0.9), at(0.99), samples.back());
}

// Returns a floating reference, which the D-Bus call takes over, so the caller must not unref it.
// Each '@' in the format inserts a ready-made GVariant: here the target as a byte string and an
// empty array of byte strings.
GVariant* menuParameters(const std::string& target) {
  return g_variant_new("(u@ay@aay)", 1u, g_variant_new_bytestring(target.c_str()),
                       g_variant_new_array(G_VARIANT_TYPE_BYTESTRING, nullptr, 0));
}

bool callMenu(GDBusConnection* connection, const std::string& target) {
  GError* error = nullptr;
  // Auto-start stays on with these flags, so the same call measures both activation and a running
  // process. A reply of another type than (a(ss)) comes back as an error, as does silence for 10
  // seconds.
  GVariant* reply = g_dbus_connection_call_sync(
      connection, kName.c_str(), common::extension_protocol::kObjectPath,
      common::extension_protocol::kInterface, "Menu", menuParameters(target),
      G_VARIANT_TYPE("(a(ss))"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  if (!reply) {
    std::fprintf(stderr, "Menu failed: %s\n", error->message);
    g_error_free(error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

pid_t owner(GDBusConnection* connection) {
  return test_support::busNameOwner(connection, kName).value_or(0);
}

struct TestFolder : fm_host::FileItem {
  std::string folder;
  explicit TestFolder(std::string path) : folder(std::move(path)) {}
  std::optional<std::string> path() const override { return folder; }
  std::optional<std::string> parentPath() const override { return "/"; }
};

}  // namespace

int main(int argc, char** argv) {
  int runs = 1000;
  int activations = 50;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--runs=", 7) == 0) runs = std::atoi(argv[i] + 7);
    if (std::strncmp(argv[i], "--activations=", 14) == 0) activations = std::atoi(argv[i] + 14);
  }
  ExtensionWorld world(extensionInfo("Bench", {"benchscheme"}, kName));
  std::string services = world.dataHome + "/dbus-1/services";
  world.writeActivationFile(services);
  auto environment = world.environment();
  // The extension's start-up lines would otherwise fill the terminal.
  PrivateSessionBus bus(services, environment);
  GDBusConnection* connection = bus.connect();

  // Today: one process per request.
  std::vector<std::string> envText = environment;
  envText.push_back(bus.environmentEntry());
  std::vector<char*> env;
  for (auto& entry : envText) env.push_back(entry.data());
  env.push_back(nullptr);
  std::vector<double> perProcess;
  int nullFd = open("/dev/null", O_WRONLY);
  for (int i = 0; i < std::max(1, runs / 10); ++i) {
    char* args[] = {world.executable.data(), const_cast<char*>("menu"), const_cast<char*>("1"),
                    nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, nullFd, 1);
    posix_spawn_file_actions_adddup2(&actions, nullFd, 2);
    auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, world.executable.c_str(), &actions, nullptr, args, env.data()) != 0) {
      return 1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    perProcess.push_back(ms(Clock::now() - start));
    posix_spawn_file_actions_destroy(&actions);
  }
  report("per request: Fernwatch menu 1 (process)", perProcess);

  // The first request of each process, D-Bus activation included.
  std::vector<double> first;
  for (int i = 0; i < activations; ++i) {
    if (pid_t running = owner(connection)) {
      kill(running, SIGTERM);
      while (owner(connection) != 0) g_usleep(1000);
    }
    auto start = Clock::now();
    if (!callMenu(connection, world.home)) return 1;
    first.push_back(ms(Clock::now() - start));
  }
  report("first request, D-Bus activation included", first);

  // The running process.
  std::vector<double> overBus;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    if (!callMenu(connection, world.home)) return 1;
    overBus.push_back(ms(Clock::now() - start));
  }
  report("over the bus: Menu to the running process", overBus);

  // The module's view: what Nautilus's UI thread spends per ask.
  for (bool cached : {false, true}) {
    fm_host::HostSettings settings;
    settings.keepAnswers = cached;
    fm_host::GDBusExtensionBus calls(connection, std::chrono::milliseconds(5000));
    fm_host::ExtensionHost host(
        calls,
        [&] {
          return fm_host::namesOf(
              fm_host::ActivationFolder(services, [](const std::string&) {}).scan());
        },
        [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }, settings);
    std::vector<double> asks;
    TestFolder folder(world.home);
    for (int i = 0; i < runs; ++i) {
      auto start = Clock::now();
      if (host.backgroundMenu(folder).size() != 1) return 1;
      asks.push_back(ms(Clock::now() - start));
    }
    report(cached ? "module: background menu, cached" : "module: background menu, asked each time",
           asks);
  }
  g_object_unref(connection);
  return 0;
}
