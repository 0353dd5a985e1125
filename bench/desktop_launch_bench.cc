// A launch as a click in GNOME Shell's app grid makes it, from the shell's
// activate() to the runtime's first frame, on a real GNOME Shell 43 (the
// tests' fixture: headless, Wayland), split into:
//   shell    activate() -> the client's launcher entering main (the shell
//            reads the entry, makes the startup sequence and spawns)
//   launcher main -> its child's posix_spawn returning (the timed build,
//            bench_launcher_timed: $BENCH_LAUNCHER_STAMPS)
//   runtime  posix_spawn returned -> the shell's first frame of the sample
//            runtime's window (GTK 4 loaded, the bus name taken, the window
//            drawn and mapped)
// Beside it the floor: a plain desktop entry whose Exec starts the sample
// runtime directly (through env, which sets the identity), activate() to
// first frame. Every moment is CLOCK_MONOTONIC (the shell's
// GLib.get_monotonic_time() is that clock). Rounds interleave the two
// entries; medians of N.
//
// desktop_launch_bench [--runs N]
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/whole_process.h"
#include "tests/support/gnome_shell.h"

using namespace test_support;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// The shell notes the first frame of every window by its client's pid.
constexpr const char* kFrames = R"((() => {
  if (global._benchFrames) return 'ok';
  global._benchFrames = [];
  global.display.connect('window-created', (_d, w) => {
    w.get_compositor_private().connect('first-frame', () =>
      global._benchFrames.push(`${w.get_pid()} ${imports.gi.GLib.get_monotonic_time()}`));
  });
  return 'ok';
})())";

long long evalNumber(const GnomeShell& shell, const std::string& js) {
  auto text = shell.eval(js);
  if (!text || text->size() < 2) return -1;
  return std::atoll(text->c_str() + 1);  // a JSON string of digits
}

// One launch of `desktopId`: activate() to first frame, in µs, and the
// moment (µs) activate() was called; -1 when no frame came.
struct Launch {
  long long activated = -1, frame = -1;
};

Launch launch(const GnomeShell& shell, const std::string& desktopId) {
  (void)shell.eval("global._benchFrames.splice(0); ''");
  Launch l;
  l.activated = evalNumber(shell,
                           "(() => { const t = imports.gi.GLib.get_monotonic_time(); "
                           "imports.gi.Shell.AppSystem.get_default().lookup_app('" +
                               desktopId + "').activate(); return String(t); })()");
  (void)eventually(
      [&] {
        l.frame = evalNumber(shell,
                             "String(global._benchFrames.length ? "
                             "global._benchFrames[0].split(' ')[1] : '')");
        return l.frame > 0;
      },
      20s);
  return l;
}

// Ends what a launch started (SIGTERM to `program`'s processes) and waits
// until the shell holds no client window.
void endAll(const GnomeShell& shell, const std::string& program) {
  for (pid_t pid : processesOf(program)) (void)kill(pid, SIGTERM);
  (void)eventually([&] { return processesOf(program).empty() && shell.windows().empty(); }, 10s);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 10;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::atoi(argv[++i]);
  }
  if (auto why = GnomeShell::unavailable()) {
    std::printf("desktop_launch_bench: skipped: %s\n", why->c_str());
    return 0;
  }
  TempDir root;
  std::string samples = binDir() + "/../samples";
  std::string client = fs::canonical(root.path()).string() + "/Sample.app";
  std::string launcher = client + "/Contents/MacOS/Sample";
  std::string stamps = root / "launcher-stamps";
  fs::copy(samples + "/Sample.app", client, fs::copy_options::recursive);
  fs::copy_file(bench::kBench + "/bench_launcher_timed", launcher,
                fs::copy_options::overwrite_existing);
  std::string runtime;
  GnomeShell shell(
      [&](const std::vector<std::string>& env) {
        std::string home = env.front().substr(5);  // HOME=...
        runtime = installSampleFactory(samples, client, env);
        writeFile(home + "/.local/share/applications/com.example.plain.desktop",
                  "[Desktop Entry]\nType=Application\nName=Plain Runtime\nExec=env "
                  "__CFBundleIdentifier=com.example.plain " +
                      runtime + " --bundle-path=" + client +
                      "\nStartupNotify=true\nStartupWMClass=com.example.plain\n");
      },
      {"BENCH_LAUNCHER_STAMPS=" + stamps, "GTK_A11Y=none"});
  (void)shell.eval(kFrames);

  std::string load = bench::loadAverage();
  std::vector<double> whole, shellPart, launcherPart, runtimePart, plain;
  for (int i = 0; i < runs; ++i) {
    fs::remove(stamps);
    Launch c = launch(shell, "com.example.sample.desktop");
    auto marks = bench::readStamps(stamps);  // "<main> <spawned>", ns, read as two numbers
    endAll(shell, launcher);
    Launch p = launch(shell, "com.example.plain.desktop");
    endAll(shell, runtime);
    if (c.frame < 0 || p.frame < 0 || marks.size() < 2) {
      std::printf("run %d: no window (%s)\n", i + 1, c.frame < 0 ? "client" : "plain entry");
      continue;
    }
    double mainUs = marks[0] / 1000.0, spawnedUs = marks[1] / 1000.0;
    whole.push_back((c.frame - c.activated) / 1000.0);
    shellPart.push_back((mainUs - c.activated) / 1000.0);
    launcherPart.push_back((spawnedUs - mainUs) / 1000.0);
    runtimePart.push_back((c.frame - spawnedUs) / 1000.0);
    plain.push_back((p.frame - p.activated) / 1000.0);
  }
  if (whole.empty()) {
    std::printf("desktop_launch_bench: no run completed\n");
    return 1;
  }
  double total = bench::median(whole);
  std::printf("activate() to first frame, median of %zu runs%s\n", whole.size(),
              bench::loadSpan(load).c_str());
  std::printf("  client (launcher + runtime)  %8.2f ms\n", total);
  std::printf("    shell's launch             %8.2f ms\n", bench::median(shellPart));
  std::printf("    launcher, main to spawn    %8.2f ms  (%.2f %% of the whole)\n",
              bench::median(launcherPart), 100.0 * bench::median(launcherPart) / total);
  std::printf("    runtime to its first frame %8.2f ms\n", bench::median(runtimePart));
  std::printf("  plain entry (runtime alone)  %8.2f ms\n", bench::median(plain));
  return 0;
}
