// Whole-process benchmark of the notification relay: a real launcher in a
// temporary client bundle on a private session bus, with the notification
// service played by this program, so that it sees the moment each Notify call
// arrives.
//   latency: one notification at a time, from the signal's emission to the
//            service's Notify call
//   burst:   several posters, each on its own connection, emit many
//            notifications as fast as they can; every one must arrive
//
// relay_bench [--latency=N] [--posters=P] [--per-poster=M]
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
  struct Arrival {
    std::string body;
    gint64 time;  // CLOCK_MONOTONIC, microseconds
  };

  explicit Service(const std::string& address) {
    std::mutex readyLock;
    std::condition_variable readyChanged;
    bool ready = false;
    thread_ = std::thread([&, address] {
      g_main_context_push_thread_default(context_);
      GDBusConnection* bus = connect(address);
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
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  /// Waits until `count` Notify calls have arrived or `timeout` passed.
  std::vector<Arrival> waitFor(size_t count, std::chrono::seconds timeout) {
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, timeout, [&] { return arrivals_.size() >= count; });
    return arrivals_;
  }
  void clear() {
    std::lock_guard guard(lock_);
    arrivals_.clear();
  }

 private:
  static void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                           const gchar* method, GVariant* parameters,
                           GDBusMethodInvocation* invocation, gpointer self) {
    if (std::strcmp(method, "GetCapabilities") == 0) {
      const gchar* capabilities[] = {"body", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
      return;
    }
    gint64 now = g_get_monotonic_time();
    const gchar* body = nullptr;
    g_variant_get_child(parameters, 4, "&s", &body);
    auto* service = static_cast<Service*>(self);
    {
      std::lock_guard guard(service->lock_);
      service->arrivals_.push_back({body, now});
    }
    service->changed_.notify_all();
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
  }

  GMainContext* context_ = g_main_context_new();
  GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Arrival> arrivals_;
};

void emit(GDBusConnection* poster, const std::string& body) {
  std::string payload = R"({"title":"bench","body":")" + body + R"("})";
  g_dbus_connection_emit_signal(poster, nullptr, "/", "com.zephrane", "postNotification",
                                g_variant_new("(s)", payload.c_str()), nullptr);
}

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
    service.clear();
    gint64 sent = g_get_monotonic_time();
    emit(poster, std::to_string(i));
    g_dbus_connection_flush_sync(poster, nullptr, nullptr);
    auto arrivals = service.waitFor(1, std::chrono::seconds(10));
    if (arrivals.empty()) throw std::runtime_error("a notification did not arrive");
    micros.push_back(static_cast<double>(arrivals[0].time - sent));
  }
  std::sort(micros.begin(), micros.end());
  auto at = [&](double q) { return micros[static_cast<size_t>(q * (micros.size() - 1))]; };
  std::printf("latency, emission to Notify, %ld notifications one at a time (microseconds):\n",
              count);
  std::printf("  min %.0f  median %.0f  p90 %.0f  p99 %.0f  max %.0f\n", micros.front(), at(0.5),
              at(0.9), at(0.99), micros.back());
}

void burst(Service& service, const std::string& address, long posters, long perPoster) {
  service.clear();
  std::vector<GDBusConnection*> connections;
  for (long p = 0; p < posters; ++p) connections.push_back(connect(address));
  gint64 start = g_get_monotonic_time();
  std::vector<std::thread> threads;
  for (long p = 0; p < posters; ++p) {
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
  auto arrivals = service.waitFor(total, std::chrono::seconds(120));
  std::set<std::string> distinct;
  for (const auto& a : arrivals) distinct.insert(a.body);
  size_t lost = 0;
  for (long p = 0; p < posters; ++p) {
    for (long i = 0; i < perPoster; ++i) {
      lost += !distinct.count(std::to_string(p) + ":" + std::to_string(i));
    }
  }
  double seconds = arrivals.empty() ? 0 : (arrivals.back().time - start) / 1e6;
  std::printf("burst, %ld posters x %ld notifications = %zu:\n", posters, perPoster, total);
  std::printf("  emitted in %.3f s; all relayed after %.3f s (%.0f notifications/s)\n",
              (emitted - start) / 1e6, seconds, seconds > 0 ? arrivals.size() / seconds : 0.0);
  std::printf("  arrived %zu, distinct %zu, lost %zu, duplicated %zu\n", arrivals.size(),
              distinct.size(), lost, arrivals.size() - distinct.size());
  for (auto* c : connections) g_object_unref(c);
  if (lost) throw std::runtime_error("notifications were lost");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    PrivateSessionBus bus;
    Service service(bus.address());
    LauncherWorld world;
    Process launcher(world.clientExecutable, {world.clientExecutable, "--wait"},
                     world.environment({bus.environmentEntry()}));
    if (!eventually([&] { return world.runs().size() == 1; }, std::chrono::seconds(20))) {
      throw std::runtime_error("the launcher did not start Varnhold: " + launcher.errSoFar());
    }
    GDBusConnection* poster = connect(bus.address());
    latency(service, poster, option(argc, argv, "latency", 2000));
    burst(service, bus.address(), option(argc, argv, "posters", 4),
          option(argc, argv, "per-poster", 5000));
    g_object_unref(poster);
    kill(world.runs()[0].pid, SIGTERM);
    auto result = launcher.wait();
    if (!result.err.empty()) std::printf("launcher wrote: %s", result.err.c_str());
    return result.exitStatus == 0 && result.err.empty() ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "relay_bench: %s\n", e.what());
    return 1;
  }
}
