// The extension as a long-lived process: the one principal object served on
// the session bus, one request at a time on the main context.
#include <gio/gio.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "common/expected.h"
#include "common/log.h"
#include "common/text.h"
#include "fernwatch/extension_service.h"
#include "fernwatch/url_opening.h"

namespace fernwatch::extension_service {

using common::AbsolutePath;
using common::Expected;
using common::Problem;
using common::systemLog;
using common::extension_protocol::kIntrospection;
using common::extension_protocol::kObjectPath;
using fernwatch::URL;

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

// A path argument checked: the path without its NUL, or why it is refused.
Expected<std::string> checkedPath(GVariant* value, std::string_view role, bool mayBeEmpty) {
  std::string bytes = bytesOf(value);
  if (auto checked = checkPathArgument(bytes, role, mayBeEmpty); !checked) return checked.error();
  bytes.pop_back();
  return bytes;
}

// The target and selection arguments at `first` and `first + 1`; the first
// refusal among them, in argument order, when one is refused.
Expected<TargetAndSelection> targetAndSelection(GVariant* parameters, gsize first) {
  g_autoptr(GVariant) targetArgument = g_variant_get_child_value(parameters, first);
  g_autoptr(GVariant) selection = g_variant_get_child_value(parameters, first + 1);
  Expected<std::string> target = checkedPath(targetArgument, "target", true);
  if (!target) return target.error();
  TargetAndSelection items{std::move(*target), {}};
  for (gsize i = 0, count = g_variant_n_children(selection); i < count; ++i) {
    g_autoptr(GVariant) child = g_variant_get_child_value(selection, i);
    Expected<std::string> path = checkedPath(child, "selected path", false);
    if (!path) return path.error();
    items.selection.push_back(std::move(*path));
  }
  return items;
}

Expected<std::string> pathArgument(GVariant* parameters) {
  g_autoptr(GVariant) path = g_variant_get_child_value(parameters, 0);
  return checkedPath(path, "path", false);
}

// Refuses the call: one error line in the log, and the error reply.
void refuse(GDBusMethodInvocation* invocation, GDBusError code, const std::string& why) {
  std::string message =
      std::string("Refused ") + g_dbus_method_invocation_get_method_name(invocation) + ": " + why;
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

// A Choose waiting for the open it made: answered once, by the first outcome.
class PendingChoice {
 public:
  explicit PendingChoice(GDBusMethodInvocation* invocation) : invocation_(invocation) {}
  ~PendingChoice() {
    if (invocation_) fail(G_DBUS_ERROR_FAILED, "The open did not complete");
  }
  PendingChoice(const PendingChoice&) = delete;
  PendingChoice& operator=(const PendingChoice&) = delete;

  void answer(const std::optional<url_opening::OpenError>& error) {
    if (!invocation_) return;
    if (!error) {
      g_dbus_method_invocation_return_value(std::exchange(invocation_, nullptr), nullptr);
      return;
    }
    // The message is the scheme: the caller words the failure itself.
    const char* name = error->noHandler ? common::extension_protocol::kNoHandlerError
                                        : common::extension_protocol::kHandlerFailedError;
    g_dbus_method_invocation_return_dbus_error(std::exchange(invocation_, nullptr), name,
                                               scheme_.c_str());
  }
  void fail(GDBusError code, const char* message) {
    if (!invocation_) return;
    g_dbus_method_invocation_return_error_literal(std::exchange(invocation_, nullptr), G_DBUS_ERROR,
                                                  code, message);
  }
  void setScheme(std::string scheme) { scheme_ = std::move(scheme); }

 private:
  GDBusMethodInvocation* invocation_;
  std::string scheme_;
};

// The methods of kIntrospection, each answering its call in full (the reply or
// the error). GDBus hands on only calls of these methods with their signatures.

void watchedDirectoriesCall(Service& service, GVariant*, GDBusMethodInvocation* invocation) {
  GVariantBuilder paths;
  g_variant_builder_init(&paths, G_VARIANT_TYPE("aay"));
  for (const auto& path : watchedDirectories(service.extension)) {
    g_variant_builder_add_value(&paths, g_variant_new_bytestring(path.c_str()));
  }
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(aay)", &paths));
}

void toolbarItemCall(Service& service, GVariant*, GDBusMethodInvocation* invocation) {
  ToolbarItem item = toolbarItem(service.extension);
  g_dbus_method_invocation_return_value(
      invocation, g_variant_new("(sss)", common::text::validUTF8(item.name).c_str(),
                                common::text::validUTF8(item.toolTip).c_str(),
                                common::text::validUTF8(item.image).c_str()));
}

void menuCall(Service& service, GVariant* parameters, GDBusMethodInvocation* invocation) {
  guint32 kind = 0;
  g_variant_get_child(parameters, 0, "u", &kind);
  // The menu does not depend on them, but they are checked as everywhere.
  if (auto items = targetAndSelection(parameters, 1); !items) {
    return refuse(invocation, G_DBUS_ERROR_INVALID_ARGS, items.error().line);
  }
  GVariantBuilder entries;
  g_variant_builder_init(&entries, G_VARIANT_TYPE("a(ss)"));
  for (const auto& entry : menu(service.extension, kind)) {
    g_variant_builder_add(&entries, "(ss)", common::text::validUTF8(entry.title).c_str(),
                          common::text::validUTF8(entry.symbol).c_str());
  }
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ss))", &entries));
}

void chooseCall(Service& service, GVariant* parameters, GDBusMethodInvocation* invocation) {
  guint32 kind = 0;
  guint32 index = 0;
  g_variant_get_child(parameters, 0, "u", &kind);
  g_variant_get_child(parameters, 1, "u", &index);
  Expected<TargetAndSelection> items = targetAndSelection(parameters, 2);
  if (!items) return refuse(invocation, G_DBUS_ERROR_INVALID_ARGS, items.error().line);
  // Each open holds a launch until its completion: past the bound, a
  // caller is told at once instead of piling up processes.
  if (url_opening::outstandingOpenRequests() >= kMaxOpensInFlight) {
    return refuse(invocation, G_DBUS_ERROR_LIMITS_EXCEEDED,
                  std::to_string(kMaxOpensInFlight) + " opens are already in flight");
  }
  // The reply waits for the open that the action makes: the caller, which
  // stands for the platform, learns how it went and tells the user when it
  // failed. The invocation's reference is the one the reply takes.
  auto pending = std::make_shared<PendingChoice>(invocation);
  url_opening::OutcomeWatch watch(
      [pending](const URL& url, std::optional<url_opening::OpenError> error) {
        pending->setScheme(url.scheme());
        pending->answer(error);
      });
  if (!choose(service.extension, kind, index, *items)) {
    return pending->fail(G_DBUS_ERROR_INVALID_ARGS, "The menu has no such item");
  }
  // With nothing to open, the action has written its line; the caller learns it too.
  if (items->target.empty() && items->selection.empty()) {
    return pending->fail(G_DBUS_ERROR_FAILED, "No URL available to open");
  }
  // No open was made (no usable scheme): the action has written its line.
  if (watch.requestsMade() == 0) pending->answer(std::nullopt);
}

void beginObservingCall(Service& service, GVariant* parameters, GDBusMethodInvocation* invocation) {
  Expected<std::string> path = pathArgument(parameters);
  if (!path) return refuse(invocation, G_DBUS_ERROR_INVALID_ARGS, path.error().line);
  service.extension.beginObservingDirectoryAtURL(AbsolutePath::fromPath(*path));
  g_dbus_method_invocation_return_value(invocation, g_variant_new("()"));
}

void endObservingCall(Service& service, GVariant* parameters, GDBusMethodInvocation* invocation) {
  Expected<std::string> path = pathArgument(parameters);
  if (!path) return refuse(invocation, G_DBUS_ERROR_INVALID_ARGS, path.error().line);
  service.extension.endObservingDirectoryAtURL(AbsolutePath::fromPath(*path));
  g_dbus_method_invocation_return_value(invocation, g_variant_new("()"));
}

struct Method {
  std::string_view name;
  void (*handler)(Service&, GVariant* parameters, GDBusMethodInvocation*);
};

// One row per method of kIntrospection.
constexpr Method kMethods[] = {
    {"BeginObserving", beginObservingCall}, {"Choose", chooseCall},
    {"EndObserving", endObservingCall},     {"Menu", menuCall},
    {"ToolbarItem", toolbarItemCall},       {"WatchedDirectories", watchedDirectoriesCall},
};

void handleCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto& service = *static_cast<Service*>(data);
  restartIdleTimer(service);
  const auto* row = std::find_if(std::begin(kMethods), std::end(kMethods),
                                 [method](const Method& m) { return m.name == method; });
  if (row == std::end(kMethods)) {
    return g_dbus_method_invocation_return_error_literal(
        invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "No such method");
  }
  row->handler(service, parameters, invocation);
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

std::vector<std::string> servedMethods() {
  std::vector<std::string> names;
  for (const Method& method : kMethods) names.emplace_back(method.name);
  return names;
}

int serve(FinderSync& extension, const std::string& busName, unsigned idleSeconds) {
  g_autoptr(GError) busError = nullptr;
  g_autoptr(GDBusConnection) connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &busError);
  if (!connection) {
    systemLog(std::string("Fernwatch: no session bus: ") + busError->message);
    return 1;
  }
  // The bus's end is one more reason to stop serving (busClosed), never a
  // signal that kills the process before it has cleaned up.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
  Service service{extension, idleSeconds, loop};
  g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  const GDBusInterfaceVTable vtable{handleCall, nullptr, nullptr, {}};
  g_autoptr(GError) error = nullptr;
  guint object = g_dbus_connection_register_object(connection, kObjectPath, node->interfaces[0],
                                                   &vtable, &service, nullptr, &error);
  if (!object) {
    systemLog(std::string("Fernwatch: could not serve ") + kObjectPath + ": " + error->message);
    return 1;
  }
  gulong closed = g_signal_connect(connection, "closed", G_CALLBACK(busClosed), &service);
  guint owner =
      g_bus_own_name_on_connection(connection, busName.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                   nameAcquired, nameLost, &service, nullptr);
  restartIdleTimer(service);
  g_main_loop_run(loop);

  // Give the name back first, so that a request sent from now on starts a new
  // process, then answer whatever had already reached this one.
  g_bus_unown_name(owner);
  // A flush that fails leaves nothing to answer: the bus is gone.
  (void)g_dbus_connection_flush_sync(connection, nullptr, nullptr);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  if (service.idleTimer) g_source_remove(service.idleTimer);
  g_signal_handler_disconnect(connection, closed);
  // The object was registered above on this connection: nothing to look at.
  (void)g_dbus_connection_unregister_object(connection, object);
  return service.status;
}

}  // namespace fernwatch::extension_service
