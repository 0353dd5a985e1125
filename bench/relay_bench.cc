// Whole-process benchmark of the notification relay: a real launcher in a
// temporary client bundle on a private session bus, with the notification
// service played by this program, so that it sees the moment each Notify call
// arrives.
//   latency: one notification at a time, from the signal's emission to the
//            service's Notify call
//   burst:   several posters, each on its own connection, emit many
//            notifications as fast as they can; every one must arrive, with
//            no error line; the launcher's peak resident memory
//   actions: latency and burst again, with a service that lists "actions", so
//            that every notification carries the "default" action and its id
//            is kept for its click
//   click:   a third launcher whose runtime is a GApplication under the
//            client's bundle identifier; the service reports a click on the
//            notification (ActionInvoked) N times, and each time the runtime's
//            activate handler notes the moment it runs
//   flood:   a second launcher, whose service keeps every call and never
//            answers, gets F payloads of 1 MB (over the payload cap) and then
//            G payloads of 60 kB (under it); its peak resident memory and the
//            lines it wrote, by kind
//
// relay_bench [--latency=N] [--posters=P] [--per-poster=M] [--clicks=N] [--flood=F]
//             [--flood-small=G]
//             [--launcher=PATH]   (another build's launcher, for a side-by-side run)
#include <gio/gio.h>
#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bundles.h"
#include "tests/support/notifications_interface.h"
#include "tests/support/session_bus.h"

using namespace test_support;

namespace {

// Opens a new connection on each call instead of sharing one, which gives each poster in burst its
// own. The caller owns the reference and releases it with g_object_unref; a failure is thrown, so
// null is never returned.
GDBusConnection* connect(const std::string& address) {
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!connection) throw std::runtime_error(std::string("bus connection: ") + error->message);
  return connection;
}

/// The notification service, on a thread and main context of its own.
class Service {
 public:
  // With a service that hangs, body stays empty and only the time and the number of arrivals mean
  // anything.
  struct Arrival {
    std::string body;
    gint64 time;  // CLOCK_MONOTONIC, microseconds
  };

  explicit Service(const std::string& address, bool hang = false, bool actions = false)
      : hang_(hang), actions_(actions) {
    std::mutex readyLock;
    std::condition_variable readyChanged;
    bool ready = false;
    thread_ = std::thread([&, address] {
      g_main_context_push_thread_default(context_);
      GDBusConnection* bus = connect(address);
      bus_ = bus;
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kNotificationsInterfaceXml, nullptr);
      static const GDBusInterfaceVTable vtable = {onMethodCall, nullptr, nullptr, {}};
      g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0],
                                        &vtable, this, nullptr, nullptr);
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u), nullptr,
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (reply) g_variant_unref(reply);
      {
        std::lock_guard guard(readyLock);
        ready = true;
      }
      readyChanged.notify_all();
      g_main_loop_run(loop_);
      g_dbus_node_info_unref(node);
      g_object_unref(bus);
      g_main_context_pop_thread_default(context_);
    });
    std::unique_lock guard(readyLock);
    readyChanged.wait(guard, [&] { return ready; });
  }

  ~Service() {
    // The quit is queued to the service's context and runs inside its loop. Called directly, it
    // could come before g_main_loop_run, which would then start the loop regardless, and the join
    // below would never end.
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    // The thread uses the loop and the context until its last line, so both references are dropped
    // only after the join.
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  /// Waits until `count` Notify calls have arrived or `timeout` passed.
  std::vector<Arrival> waitFor(size_t count, std::chrono::seconds timeout) {
    // Returns a copy taken under the lock, as the service thread may go on appending. After a
    // timeout it holds fewer than `count` entries, so callers check its size; a count of 0 returns
    // at once with what is there.
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, timeout, [&] { return arrivals_.size() >= count; });
    return arrivals_;
  }
  void clear() {
    std::lock_guard guard(lock_);
    arrivals_.clear();
  }

  /// Reports a click on the last notification to the launcher that posted it.
  void click() {
    std::string poster;
    guint32 id;
    {
      std::lock_guard guard(lock_);
      poster = lastSender_;
      id = lastId_;
    }
    g_dbus_connection_emit_signal(bus_, poster.c_str(), "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "ActionInvoked",
                                  g_variant_new("(us)", id, "default"), nullptr);
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  }

 private:
  static void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                           const gchar* method, GVariant* parameters,
                           GDBusMethodInvocation* invocation, gpointer self) {
    auto* service = static_cast<Service*>(self);
    if (std::strcmp(method, "GetCapabilities") == 0) {
      const gchar* capabilities[] = {"body", service->actions_ ? "actions" : nullptr, nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
      return;
    }
    if (std::strcmp(method, "GetServerInformation") == 0) {
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(ssss)", "relay_bench", "brackwell", "1", "1.2"));
      return;
    }
    gint64 now = g_get_monotonic_time();
    const gchar* body = nullptr;
    g_variant_get_child(parameters, 4, "&s", &body);
    guint32 id;
    {
      std::lock_guard guard(service->lock_);
      service->arrivals_.push_back({service->hang_ ? std::string() : body, now});
      service->lastSender_ = g_dbus_method_invocation_get_sender(invocation);
      id = ++service->lastId_;
    }
    service->changed_.notify_all();
    if (service->hang_) return;  // never answered: the call stays outstanding
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  }

  bool hang_;
  bool actions_;
  GDBusConnection* bus_ = nullptr;
  std::string lastSender_;
  guint32 lastId_ = 0;
  // Declared before loop_, whose initializer uses it; members are initialized in the order of
  // their declaration.
  GMainContext* context_ = g_main_context_new();
  GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Arrival> arrivals_;
};

// The launcher's peak resident memory so far, in kB.
long peakResidentKb(pid_t pid) {
  // The process must still be there when this runs, so callers read the peak before they send any
  // signal.
  std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
  auto at = status.find("VmHWM:");
  // The 6 skips "VmHWM:"; atol then passes over the blanks and stops at the unit. A status without
  // that line gives 0.
  return at == std::string::npos ? 0 : std::atol(status.c_str() + at + 6);
}

size_t countOf(const std::string& text, const std::string& line) {
  size_t n = 0;
  // The search resumes one character after each match, so overlapping matches would count too. The
  // texts looked for here end in their only newline and cannot overlap.
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

// `body` goes into the JSON unescaped, so it must hold no quote, backslash or control character;
// callers pass digits, colons and runs of one letter. The signal is only queued here, so callers
// flush the connection after their last emission.
void emit(GDBusConnection* poster, const std::string& body) {
  std::string payload = R"({"title":"bench","body":")" + body + R"("})";
  g_dbus_connection_emit_signal(poster, nullptr, "/", "com.zephrane", "postNotification",
                                g_variant_new("(s)", payload.c_str()), nullptr);
}

std::string textOption(int argc, char** argv, const char* name) {
  // The "=" belongs to the prefix, so asking for "flood" does not match "--flood-small=2000". The
  // first matching argument wins.
  std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) return argv[i] + prefix.size();
  }
  return "";
}

// The fallback stands in only for an absent option: a value that is no number reads as 0.
long option(int argc, char** argv, const char* name, long fallback) {
  std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) {
      return std::atol(argv[i] + prefix.size());
    }
  }
  return fallback;
}

void latency(Service& service, GDBusConnection* poster, long count) {
  std::vector<double> micros;
  for (long i = 0; i < count; ++i) {
    // Empties the list before each emission, so the single arrival awaited below belongs to this
    // notification.
    service.clear();
    // The service stamps arrivals with the same monotonic clock, so the two times can be
    // subtracted.
    gint64 sent = g_get_monotonic_time();
    emit(poster, std::to_string(i));
    g_dbus_connection_flush_sync(poster, nullptr, nullptr);
    auto arrivals = service.waitFor(1, std::chrono::seconds(10));
    if (arrivals.empty()) throw std::runtime_error("a notification did not arrive");
    micros.push_back(static_cast<double>(arrivals[0].time - sent));
  }
  std::sort(micros.begin(), micros.end());
  // Takes the sample at the rounded-down rank, without interpolation: with 2000 samples, 0.99 *
  // 1999 = 1979.01 reads index 1979 of the sorted list.
  auto at = [&](double q) { return micros[static_cast<size_t>(q * (micros.size() - 1))]; };
  std::printf("latency, emission to Notify, %ld notifications one at a time (microseconds):\n",
              count);
  std::printf("  min %.0f  median %.0f  p90 %.0f  p99 %.0f  max %.0f\n", micros.front(), at(0.5),
              at(0.9), at(0.99), micros.back());
}

void burst(Service& service, const std::string& address, long posters, long perPoster) {
  service.clear();
  std::vector<GDBusConnection*> connections;
  // Connections are opened before the clock starts, so their handshakes do not count towards the
  // burst.
  for (long p = 0; p < posters; ++p) connections.push_back(connect(address));
  gint64 start = g_get_monotonic_time();
  std::vector<std::thread> threads;
  for (long p = 0; p < posters; ++p) {
    // `p` is copied because the loop goes on changing it; the other locals are shared by reference
    // and outlive the threads, which are joined below.
    threads.emplace_back([&, p] {
      for (long i = 0; i < perPoster; ++i) {
        emit(connections[p], std::to_string(p) + ":" + std::to_string(i));
      }
      g_dbus_connection_flush_sync(connections[p], nullptr, nullptr);
    });
  }
  for (auto& t : threads) t.join();
  gint64 emitted = g_get_monotonic_time();
  size_t total = static_cast<size_t>(posters * perPoster);
  // After two minutes this returns whatever has come, and the missing bodies are counted as lost
  // below.
  auto arrivals = service.waitFor(total, std::chrono::seconds(120));
  std::set<std::string> distinct;
  for (const auto& a : arrivals) distinct.insert(a.body);
  size_t lost = 0;
  for (long p = 0; p < posters; ++p) {
    for (long i = 0; i < perPoster; ++i) {
      // Each expected body is looked up by itself. Comparing totals would let a duplicate hide a
      // loss: of "0:0" and "0:1", two arrivals of "0:0" still leave one lost.
      lost += !distinct.count(std::to_string(p) + ":" + std::to_string(i));
    }
  }
  // Arrivals are appended by the one service thread, so the last entry is the latest; 1e6 turns
  // microseconds into seconds.
  double seconds = arrivals.empty() ? 0 : (arrivals.back().time - start) / 1e6;
  std::printf("burst, %ld posters x %ld notifications = %zu:\n", posters, perPoster, total);
  std::printf("  emitted in %.3f s; all relayed after %.3f s (%.0f notifications/s)\n",
              (emitted - start) / 1e6, seconds, seconds > 0 ? arrivals.size() / seconds : 0.0);
  std::printf("  arrived %zu, distinct %zu, lost %zu, duplicated %zu\n", arrivals.size(),
              distinct.size(), lost, arrivals.size() - distinct.size());
  for (auto* c : connections) g_object_unref(c);
  // Thrown only after the figures are printed, so a failed run still shows how many were lost.
  if (lost) throw std::runtime_error("notifications were lost");
}

// The activations that the runtime at `varnhold` recorded: the moment of each.
std::vector<gint64> activationTimes(const std::string& varnhold) {
  std::vector<gint64> times;
  std::string record = readFile(varnhold + ".record");
  for (size_t at = record.find("\"activate\""); at != std::string::npos;
       at = record.find("\"activate\"", at + 1)) {
    size_t time = record.find("\"time\":", at);
    if (time != std::string::npos) times.push_back(std::atoll(record.c_str() + time + 7));
  }
  return times;
}

void clicks(const std::string& launcherPath, long count) {
  PrivateSessionBus bus;
  Service service(bus.address(), /*hang=*/false, /*actions=*/true);
  LauncherWorld world(true, "com.example.client", launcherPath);
  copyExecutable(fixturePath("application_recorder"), world.varnhold);
  Process launcher(world.clientExecutable, {world.clientExecutable},
                   world.environment({bus.environmentEntry()}));
  if (!eventually(
          [&] { return readFile(world.varnhold + ".record").find("start") != std::string::npos; },
          std::chrono::seconds(20))) {
    throw std::runtime_error("the runtime did not start: " + launcher.errSoFar());
  }
  GDBusConnection* poster = connect(bus.address());
  emit(poster, "click me");
  g_dbus_connection_flush_sync(poster, nullptr, nullptr);
  if (service.waitFor(1, std::chrono::seconds(10)).empty()) {
    throw std::runtime_error("the notification did not arrive");
  }
  std::vector<double> micros;
  for (long i = 0; i < count; ++i) {
    gint64 sent = g_get_monotonic_time();
    service.click();
    // The runtime notes the moment itself: how often this looks does not count.
    std::vector<gint64> times;
    for (int look = 0; look < 100000; ++look) {
      times = activationTimes(world.varnhold);
      if (times.size() > static_cast<size_t>(i)) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (times.size() <= static_cast<size_t>(i)) throw std::runtime_error("a click was lost");
    micros.push_back(static_cast<double>(times[i] - sent));
  }
  std::sort(micros.begin(), micros.end());
  auto at = [&](double q) { return micros[static_cast<size_t>(q * (micros.size() - 1))]; };
  std::printf(
      "click, ActionInvoked to the runtime's activate handler, %ld clicks (microseconds):\n",
      count);
  std::printf("  min %.0f  median %.0f  p90 %.0f  max %.0f\n", micros.front(), at(0.5), at(0.9),
              micros.back());
  g_object_unref(poster);
  launcher.signal(SIGTERM);
  launcher.wait();
}

void flood(const std::string& launcherPath, long large, long small) {
  // A bus of its own lets this service take the notification name and keeps the launcher's peak
  // apart from the first one's.
  PrivateSessionBus bus;
  Service service(bus.address(), /*hang=*/true);
  LauncherWorld world(true, "com.example.client", launcherPath);
  Process launcher(world.clientExecutable, {world.clientExecutable, "--wait"},
                   world.environment({bus.environmentEntry()}));
  if (!eventually([&] { return world.runs().size() == 1; }, std::chrono::seconds(20))) {
    throw std::runtime_error("the launcher did not start Varnhold: " + launcher.errSoFar());
  }
  GDBusConnection* poster = connect(bus.address());
  // 1 << 20 is 1,048,576 characters, before the JSON around them is added.
  std::string big(1 << 20, 'x');
  for (long i = 0; i < large; ++i) emit(poster, big);
  std::string medium(60 * 1000, 'y');
  for (long i = 0; i < small; ++i) emit(poster, medium);
  g_dbus_connection_flush_sync(poster, nullptr, nullptr);
  // Every payload handled: each large one gives a line, each small one a
  // Notify call, a line for no room, or (after the call's timeout) a line.
  const std::string decode = "Failed to decode notification payload\n";
  const std::string noRoom =
      "Notification error: Too many notifications are waiting for the notification service\n";
  const std::string timeout = "Notification error: Timeout was reached\n";
  // The result is not used: if the counts are still short after ten minutes, the figures are
  // printed as they stand.
  eventually(
      [&] {
        std::string err = launcher.errSoFar();
        return countOf(err, decode) == static_cast<size_t>(large) &&
               countOf(err, noRoom) + countOf(err, timeout) == static_cast<size_t>(small);
      },
      std::chrono::seconds(600));
  std::string err = launcher.errSoFar();
  long peak = peakResidentKb(launcher.pid());
  std::printf("flood to a service that never answers: %ld x 1 MB, %ld x 60 kB:\n", large, small);
  std::printf(
      "  launcher peak RSS %ld kB; lines: %zu decode failures, %zu no room, %zu timeouts; "
      "Notify calls seen %zu\n",
      peak, countOf(err, decode), countOf(err, noRoom), countOf(err, timeout),
      service.waitFor(0, std::chrono::seconds(0)).size());
  g_object_unref(poster);
  // The signal goes to the program the launcher started, not to the launcher, which is then waited
  // for.
  kill(world.runs()[0].pid, SIGTERM);
  launcher.wait();
}

}  // namespace

// Latency and burst with a service that lists "actions" or not; what the launcher wrote.
RunResult relay(int argc, char** argv, const std::string& launcherPath, bool actions) {
  PrivateSessionBus bus;
  Service service(bus.address(), /*hang=*/false, actions);
  LauncherWorld world(true, "com.example.client", launcherPath);
  Process launcher(world.clientExecutable, {world.clientExecutable, "--wait"},
                   world.environment({bus.environmentEntry()}));
  if (!eventually([&] { return world.runs().size() == 1; }, std::chrono::seconds(20))) {
    throw std::runtime_error("the launcher did not start Varnhold: " + launcher.errSoFar());
  }
  std::printf("%s\n", actions ? "with actions (a \"default\" action, its id kept):"
                              : "without actions (the service lists none):");
  GDBusConnection* poster = connect(bus.address());
  latency(service, poster, option(argc, argv, "latency", 2000));
  burst(service, bus.address(), option(argc, argv, "posters", 4),
        option(argc, argv, "per-poster", 5000));
  g_object_unref(poster);
  std::printf("  launcher peak RSS %ld kB, error lines %zu\n", peakResidentKb(launcher.pid()),
              countOf(launcher.errSoFar(), "\n"));
  kill(world.runs()[0].pid, SIGTERM);
  return launcher.wait();
}

int main(int argc, char** argv) {
  try {
    std::string launcherPath = textOption(argc, argv, "launcher");
    RunResult result = relay(argc, argv, launcherPath, /*actions=*/false);
    RunResult withActions = relay(argc, argv, launcherPath, /*actions=*/true);
    result.err += withActions.err;
    if (withActions.exitStatus != 0) result.exitStatus = withActions.exitStatus;
    clicks(launcherPath, option(argc, argv, "clicks", 200));
    flood(launcherPath, option(argc, argv, "flood", 600), option(argc, argv, "flood-small", 2000));
    if (!result.err.empty()) std::printf("launcher wrote: %s", result.err.c_str());
    return result.exitStatus == 0 && result.err.empty() ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "relay_bench: %s\n", e.what());
    return 1;
  }
}
