// The extension as a long-lived process: the one principal object served on
// the session bus, one request at a time on the main context.
#include <gio/gio.h>

#include "common/log.h"
#include "common/text.h"
#include "fernwatch/extension_service.h"
#include "fernwatch/url_opening.h"

namespace fernwatch::extension_service {

using common::AbsolutePath;
using common::Problems;
using common::systemLog;
using common::extension_protocol::kIntrospection;
using common::extension_protocol::kObjectPath;

namespace {

struct Service {
  FinderSync& extension;
  unsigned idleSeconds;
  GMainLoop* loop = nullptr;
  guint idleTimer = 0;
  bool owned = false;
  int status = 0;
};

// The bytes of an `ay` argument, its terminating NUL (when sent) included.
std::string bytesOf(GVariant* value) {
  gsize size = 0;
  const void* data = g_variant_get_fixed_array(value, &size, 1);
  return std::string(static_cast<const char*>(data), size);
}

// A path argument checked: the path without its NUL, or the problem in `problem`.
std::string checkedPath(GVariant* value, std::string_view role, bool mayBeEmpty,
                        std::optional<std::string>& problem) {
  std::string bytes = bytesOf(value);
  if (!problem) {
    if (Problems check = checkPathArgument(bytes, role, mayBeEmpty); !check.ok()) {
      problem = check.oneLine();
    }
  }
  if (!bytes.empty()) bytes.pop_back();
  return bytes;
}

// The target and selection arguments at `first` and `first + 1`.
TargetAndSelection targetAndSelection(GVariant* parameters, gsize first,
                                      std::optional<std::string>& problem) {
  GVariant* target = g_variant_get_child_value(parameters, first);
  GVariant* selection = g_variant_get_child_value(parameters, first + 1);
  TargetAndSelection items{checkedPath(target, "target", true, problem), {}};
  GVariantIter iter;
  g_variant_iter_init(&iter, selection);
  while (GVariant* child = g_variant_iter_next_value(&iter)) {
    items.selection.push_back(checkedPath(child, "selected path", false, problem));
    g_variant_unref(child);
  }
  g_variant_unref(target);
  g_variant_unref(selection);
  return items;
}

std::string pathArgument(GVariant* parameters, std::optional<std::string>& problem) {
  GVariant* path = g_variant_get_child_value(parameters, 0);
  std::string text = checkedPath(path, "path", false, problem);
  g_variant_unref(path);
  return text;
}

// Refuses the call: one error line in the log, and the error reply.
void refuse(GDBusMethodInvocation* invocation, const gchar* method, GDBusError code,
            const std::string& why) {
  std::string message = std::string("Refused ") + method + ": " + why;
  systemLog("FinderSyncExtension: ERROR - " + message);
  g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, code, message.c_str());
}

gboolean idleExpired(gpointer data) {
  auto* service = static_cast<Service*>(data);
  // An open still waiting for its completion keeps the process: the
  // completion's log line must not be lost.
  if (url_opening::outstandingOpenRequests() > 0) return G_SOURCE_CONTINUE;
  service->idleTimer = 0;
  g_main_loop_quit(service->loop);
  return G_SOURCE_REMOVE;
}

void restartIdleTimer(Service& service) {
  if (service.idleTimer) g_source_remove(service.idleTimer);
  service.idleTimer = g_timeout_add_seconds(service.idleSeconds, idleExpired, &service);
}

// The reply to a call other than Choose; none with `problem` set when an argument is refused.
GVariant* answer(Service& service, const std::string& method, GVariant* parameters,
                 std::optional<std::string>& problem) {
  FinderSync& extension = service.extension;
  if (method == "WatchedDirectories") {
    GVariantBuilder paths;
    g_variant_builder_init(&paths, G_VARIANT_TYPE("aay"));
    for (const auto& path : watchedDirectories(extension)) {
      g_variant_builder_add_value(&paths, g_variant_new_bytestring(path.c_str()));
    }
    return g_variant_new("(aay)", &paths);
  }
  if (method == "ToolbarItem") {
    ToolbarItem item = toolbarItem(extension);
    return g_variant_new("(sss)", common::text::validUTF8(item.name).c_str(),
                         common::text::validUTF8(item.toolTip).c_str(),
                         common::text::validUTF8(item.image).c_str());
  }
  if (method == "Menu") {
    guint32 kind = 0;
    g_variant_get_child(parameters, 0, "u", &kind);
    // The menu does not depend on them, but they are checked as everywhere.
    targetAndSelection(parameters, 1, problem);
    if (problem) return nullptr;
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("a(ss)"));
    for (const auto& entry : menu(extension, kind)) {
      g_variant_builder_add(&items, "(ss)", common::text::validUTF8(entry.title).c_str(),
                            common::text::validUTF8(entry.symbol).c_str());
    }
    return g_variant_new("(a(ss))", &items);
  }
  if (method == "BeginObserving" || method == "EndObserving") {
    std::string path = pathArgument(parameters, problem);
    if (problem) return nullptr;
    if (method == "BeginObserving") {
      extension.beginObservingDirectoryAtURL(AbsolutePath::fromPath(path));
    } else {
      extension.endObservingDirectoryAtURL(AbsolutePath::fromPath(path));
    }
  }
  return g_variant_new("()");
}

void handleCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto& service = *static_cast<Service*>(data);
  restartIdleTimer(service);
  std::optional<std::string> problem;
  if (g_strcmp0(method, "Choose") == 0) {
    guint32 kind = 0;
    guint32 index = 0;
    g_variant_get_child(parameters, 0, "u", &kind);
    g_variant_get_child(parameters, 1, "u", &index);
    TargetAndSelection items = targetAndSelection(parameters, 2, problem);
    if (problem) return refuse(invocation, method, G_DBUS_ERROR_INVALID_ARGS, *problem);
    // Each open holds a launch until its completion: past the bound, a
    // caller is told at once instead of piling up processes.
    if (url_opening::outstandingOpenRequests() >= kMaxOpensInFlight) {
      return refuse(invocation, method, G_DBUS_ERROR_LIMITS_EXCEEDED,
                    std::to_string(kMaxOpensInFlight) + " opens are already in flight");
    }
    // The reply says the action was delivered; the open itself completes later.
    if (!choose(service.extension, kind, index, items)) {
      g_dbus_method_invocation_return_error_literal(
          invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "The menu has no such item");
      return;
    }
    // With nothing to open, the action has written its line; the caller learns it too.
    if (items.target.empty() && items.selection.empty()) {
      g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED,
                                                    "No URL available to open");
      return;
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  GVariant* reply = answer(service, method, parameters, problem);
  if (problem) return refuse(invocation, method, G_DBUS_ERROR_INVALID_ARGS, *problem);
  g_dbus_method_invocation_return_value(invocation, reply);
}

void nameAcquired(GDBusConnection*, const gchar*, gpointer data) {
  static_cast<Service*>(data)->owned = true;
}

void nameLost(GDBusConnection*, const gchar* name, gpointer data) {
  auto& service = *static_cast<Service*>(data);
  if (!service.owned) {
    systemLog(std::string("Fernwatch: could not own the bus name ") + name);
    service.status = 1;
  }
  g_main_loop_quit(service.loop);
}

void busClosed(GDBusConnection*, gboolean, GError*, gpointer data) {
  g_main_loop_quit(static_cast<Service*>(data)->loop);
}

}  // namespace

int serve(FinderSync& extension, const std::string& busName, unsigned idleSeconds) {
  GError* busError = nullptr;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &busError);
  if (!connection) {
    systemLog(std::string("Fernwatch: no session bus: ") + busError->message);
    g_error_free(busError);
    return 1;
  }
  // The bus's end is one more reason to stop serving (busClosed), never a
  // signal that kills the process before it has cleaned up.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  Service service{extension, idleSeconds};
  service.loop = g_main_loop_new(nullptr, FALSE);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  const GDBusInterfaceVTable vtable{handleCall, nullptr, nullptr, {}};
  GError* error = nullptr;
  guint object = g_dbus_connection_register_object(connection, kObjectPath, node->interfaces[0],
                                                   &vtable, &service, nullptr, &error);
  g_dbus_node_info_unref(node);
  if (!object) {
    systemLog(std::string("Fernwatch: could not serve ") + kObjectPath + ": " + error->message);
    g_error_free(error);
    g_main_loop_unref(service.loop);
    g_object_unref(connection);
    return 1;
  }
  gulong closed = g_signal_connect(connection, "closed", G_CALLBACK(busClosed), &service);
  guint owner =
      g_bus_own_name_on_connection(connection, busName.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                   nameAcquired, nameLost, &service, nullptr);
  restartIdleTimer(service);
  g_main_loop_run(service.loop);

  // Give the name back first, so that a request sent from now on starts a new
  // process, then answer whatever had already reached this one.
  g_bus_unown_name(owner);
  g_dbus_connection_flush_sync(connection, nullptr, nullptr);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  if (service.idleTimer) g_source_remove(service.idleTimer);
  g_signal_handler_disconnect(connection, closed);
  g_dbus_connection_unregister_object(connection, object);
  g_main_loop_unref(service.loop);
  g_object_unref(connection);
  return service.status;
}

}  // namespace fernwatch::extension_service
