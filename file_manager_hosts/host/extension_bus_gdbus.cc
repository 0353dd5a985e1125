#include "file_manager_hosts/host/extension_bus_gdbus.h"

#include "common/extension_protocol.h"

namespace fm_host {
namespace {

using Handler = std::function<void(GVariant*, const std::string&)>;

struct Outstanding {
  Handler handler;
  int* count;
};

void delivered(GObject* source, GAsyncResult* result, gpointer data) {
  auto* outstanding = static_cast<Outstanding*>(data);
  Handler* handler = &outstanding->handler;
  --*outstanding->count;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  // A call cancelled because the bus object went away reports to no one.
  if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    (*handler)(reply, error ? error->message : "");
  }
  if (reply) g_variant_unref(reply);
  if (error) g_error_free(error);
  delete outstanding;
}

GVariant* pathsVariant(const std::vector<std::string>& paths) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("aay"));
  for (const auto& path : paths) {
    g_variant_builder_add_value(&builder, g_variant_new_bytestring(path.c_str()));
  }
  return g_variant_builder_end(&builder);
}

// Whether GDBus takes `name` as a destination; it refuses any other text
// (with a critical warning and no reply at all), and an activation file may
// hold any text.
bool isWellKnownName(const std::string& name) {
  return g_dbus_is_name(name.c_str()) && !g_dbus_is_unique_name(name.c_str());
}

// Reports `error` for `outstanding` from `context`, as a failed call would.
void failLater(GMainContext* context, Outstanding* outstanding, std::string error) {
  struct Failure {
    Outstanding* outstanding;
    std::string error;
  };
  GSource* idle = g_idle_source_new();
  g_source_set_callback(
      idle,
      [](gpointer data) -> gboolean {
        auto* failure = static_cast<Failure*>(data);
        --*failure->outstanding->count;
        failure->outstanding->handler(nullptr, failure->error);
        delete failure->outstanding;
        delete failure;
        return G_SOURCE_REMOVE;
      },
      new Failure{outstanding, std::move(error)}, nullptr);
  g_source_attach(idle, context);
  g_source_unref(idle);
}

}  // namespace

GDBusExtensionBus::GDBusExtensionBus(GDBusConnection* connection,
                                     std::chrono::milliseconds callTimeout)
    : connection_(G_DBUS_CONNECTION(g_object_ref(connection))),
      callTimeout_(callTimeout),
      context_(g_main_context_new()),
      cancellable_(g_cancellable_new()) {}

GDBusExtensionBus::~GDBusExtensionBus() {
  // Every call ends with its handler freed, cancelled ones included.
  g_cancellable_cancel(cancellable_);
  while (calls_ > 0) g_main_context_iteration(context_, TRUE);
  while (choices_ > 0) g_main_context_iteration(nullptr, TRUE);
  g_object_unref(cancellable_);
  g_main_context_unref(context_);
  g_object_unref(connection_);
}

void GDBusExtensionBus::call(const std::string& extension, const char* method, GVariant* parameters,
                             const char* replyType, GMainContext* context, int& count,
                             Handler handler) {
  ++count;
  auto* outstanding = new Outstanding{std::move(handler), &count};
  if (!isWellKnownName(extension)) {
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
    return failLater(context ? context : g_main_context_default(), outstanding,
                     "\"" + extension + "\" is not a bus name");
  }
  if (context) g_main_context_push_thread_default(context);
  g_dbus_connection_call(connection_, extension.c_str(), common::extension_protocol::kObjectPath,
                         common::extension_protocol::kInterface, method, parameters,
                         G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE,
                         static_cast<int>(callTimeout_.count()), cancellable_, delivered,
                         outstanding);
  if (context) g_main_context_pop_thread_default(context);
}

void GDBusExtensionBus::watchedDirectories(const std::string& extension,
                                           Reply<std::vector<std::string>> reply) {
  call(extension, "WatchedDirectories", nullptr, "(aay)", context_, calls_,
       [reply = std::move(reply)](GVariant* value, const std::string& error) {
         if (!value) return reply(std::nullopt, error);
         std::vector<std::string> paths;
         GVariant* array = g_variant_get_child_value(value, 0);
         GVariantIter iter;
         g_variant_iter_init(&iter, array);
         while (GVariant* path = g_variant_iter_next_value(&iter)) {
           paths.emplace_back(g_variant_get_bytestring(path));
           g_variant_unref(path);
         }
         g_variant_unref(array);
         reply(std::move(paths), "");
       });
}

void GDBusExtensionBus::menu(const MenuQuestion& question,
                             Reply<std::vector<ExtensionItem>> reply) {
  GVariant* parameters =
      g_variant_new("(u@ay@aay)", question.kind, g_variant_new_bytestring(question.target.c_str()),
                    pathsVariant(question.selection));
  call(question.extension, "Menu", parameters, "(a(ss))", context_, calls_,
       [reply = std::move(reply)](GVariant* value, const std::string& error) {
         if (!value) return reply(std::nullopt, error);
         std::vector<ExtensionItem> items;
         GVariantIter* iter = nullptr;
         g_variant_get(value, "(a(ss))", &iter);
         const gchar* title = nullptr;
         const gchar* symbol = nullptr;
         while (g_variant_iter_loop(iter, "(&s&s)", &title, &symbol)) {
           items.push_back({title, symbol});
         }
         g_variant_iter_free(iter);
         reply(std::move(items), "");
       });
}

void GDBusExtensionBus::choose(const MenuEntry& entry,
                               std::function<void(const std::string&)> done) {
  const MenuQuestion& question = entry.question;
  GVariant* parameters = g_variant_new("(uu@ay@aay)", question.kind, entry.index,
                                       g_variant_new_bytestring(question.target.c_str()),
                                       pathsVariant(question.selection));
  // Made on the thread's default context: the file manager's own loop
  // delivers the outcome, while nothing waits for it.
  call(question.extension, "Choose", parameters, "()", nullptr, choices_,
       [done = std::move(done)](GVariant*, const std::string& error) { done(error); });
}

void GDBusExtensionBus::pump(Clock::time_point deadline, const std::function<bool()>& settled) {
  while (g_main_context_iteration(context_, FALSE)) {
  }
  while (!settled()) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return;
    GSource* timer = g_timeout_source_new(static_cast<guint>(left.count()));
    g_source_set_callback(
        timer, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(timer, context_);
    g_main_context_iteration(context_, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
  }
}

}  // namespace fm_host
