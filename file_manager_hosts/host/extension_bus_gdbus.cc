#include "file_manager_hosts/host/extension_bus_gdbus.h"

#include "common/extension_protocol.h"

namespace fm_host {
namespace {

using common::Expected;
using common::Problem;
using Handler = std::function<void(Expected<GVariant*>)>;

// The state of one call, owned by its callback. `count` points at a counter of the bus object,
// which must therefore outlive the call.
struct Outstanding {
  Handler handler;
  int* count;
};

void delivered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Outstanding> outstanding(static_cast<Outstanding*>(data));
  // Lowered before any return, so that cancelled calls count as ended too; otherwise the
  // destructor would wait forever.
  --*outstanding->count;
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  // A call cancelled because the bus object went away reports to no one.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  if (!reply) return outstanding->handler(Problem{error->message});
  // The handler only borrows the reply, which is released when this function returns, so it must
  // copy what it keeps.
  outstanding->handler(reply);
}

GVariant* pathsVariant(const std::vector<std::string>& paths) {
  GVariantBuilder builder;
  // The full type is given so that an empty list of paths still makes a valid, empty "aay".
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
  // g_dbus_is_name also accepts unique names such as ":1.42", hence the second test.
  return g_dbus_is_name(name.c_str()) && !g_dbus_is_unique_name(name.c_str());
}

// Reports `error` for `outstanding` from `context`, as a failed call would.
void failLater(GMainContext* context, std::unique_ptr<Outstanding> outstanding, std::string error) {
  struct Failure {
    std::unique_ptr<Outstanding> outstanding;
    std::string error;
  };
  g_autoptr(GSource) idle = g_idle_source_new();
  g_source_set_callback(
      idle,
      [](gpointer data) -> gboolean {
        // The callback frees the Failure itself, so no destroy function is passed to
        // g_source_set_callback; one that freed it would do so twice.
        std::unique_ptr<Failure> failure(static_cast<Failure*>(data));
        --*failure->outstanding->count;
        failure->outstanding->handler(Problem{failure->error});
        return G_SOURCE_REMOVE;
      },
      new Failure{std::move(outstanding), std::move(error)}, nullptr);
  // The id is of no use: the source goes once it has run.
  (void)g_source_attach(idle, context);
}

// What a Choose's error says: an open the extension made that failed (its
// error names why, its message is the scheme), an extension that refused
// the open because as many as it takes are under way, or an extension not
// reached.
ChooseFailure chooseFailure(GError* error) {
  namespace protocol = common::extension_protocol;
  using common::open_failure::Reason;
  g_autofree gchar* remote = g_dbus_error_get_remote_error(error);
  std::string name = remote ? remote : "";
  if (name == protocol::kNoHandlerError || name == protocol::kHandlerFailedError) {
    g_dbus_error_strip_remote_error(error);
    return {name == protocol::kNoHandlerError ? Reason::noHandler : Reason::handlerFailed,
            error->message, error->message};
  }
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_LIMITS_EXCEEDED)) {
    return {Reason::extensionBusy, error->message, ""};
  }
  return {Reason::extensionUnreachable, error->message, ""};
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
  g_cancellable_cancel(cancellable_.get());
  while (calls_ > 0) g_main_context_iteration(context_.get(), TRUE);
  while (choices_ > 0) g_main_context_iteration(nullptr, TRUE);
}

void GDBusExtensionBus::call(const std::string& extension, const char* method, GVariant* parameters,
                             const char* replyType, GMainContext* context, int& count,
                             Handler handler) {
  // Sinking the floating reference gives this function ownership, so the arguments are freed on
  // the early return for a bad name as well.
  g_autoptr(GVariant) arguments = parameters ? g_variant_ref_sink(parameters) : nullptr;
  ++count;
  auto outstanding = std::make_unique<Outstanding>(Outstanding{std::move(handler), &count});
  if (!isWellKnownName(extension)) {
    return failLater(context ? context : g_main_context_default(), std::move(outstanding),
                     "\"" + extension + "\" is not a bus name");
  }
  // GDBus delivers a reply on the context that is the thread's default when the call is made, so
  // the push needs to last only for the call itself.
  if (context) g_main_context_push_thread_default(context);
  g_dbus_connection_call(
      connection_.get(), extension.c_str(), common::extension_protocol::kObjectPath,
      common::extension_protocol::kInterface, method, arguments, G_VARIANT_TYPE(replyType),
      G_DBUS_CALL_FLAGS_NONE, static_cast<int>(callTimeout_.count()), cancellable_.get(), delivered,
      outstanding.release());
  if (context) g_main_context_pop_thread_default(context);
}

void GDBusExtensionBus::watchedDirectories(const std::string& extension,
                                           Reply<std::vector<std::string>> reply) {
  call(extension, "WatchedDirectories", nullptr, "(aay)", context_.get(), calls_,
       [reply = std::move(reply)](Expected<GVariant*> value) {
         if (!value) return reply(value.error());
         std::vector<std::string> paths;
         // GDBus has already checked the reply against "(aay)" and turns a mismatch into an error,
         // so child 0 is the array of paths.
         g_autoptr(GVariant) array = g_variant_get_child_value(*value, 0);
         for (gsize i = 0, count = g_variant_n_children(array); i < count; ++i) {
           g_autoptr(GVariant) path = g_variant_get_child_value(array, i);
           paths.emplace_back(g_variant_get_bytestring(path));
         }
         reply(std::move(paths));
       });
}

void GDBusExtensionBus::menu(const MenuQuestion& question,
                             Reply<std::vector<ExtensionItem>> reply) {
  GVariant* parameters =
      g_variant_new("(u@ay@aay)", question.kind, g_variant_new_bytestring(question.target.c_str()),
                    pathsVariant(question.selection));
  call(question.extension, "Menu", parameters, "(a(ss))", context_.get(), calls_,
       [reply = std::move(reply)](Expected<GVariant*> value) {
         if (!value) return reply(value.error());
         std::vector<ExtensionItem> items;
         g_autoptr(GVariantIter) iter = nullptr;
         g_variant_get(*value, "(a(ss))", &iter);
         const gchar* title = nullptr;
         const gchar* symbol = nullptr;
         // With "&s" both pointers refer to memory inside the reply and are not freed here; they
         // hold only while the handler runs.
         while (g_variant_iter_loop(iter, "(&s&s)", &title, &symbol)) {
           items.push_back({title, symbol});
         }
         reply(std::move(items));
       });
}

void GDBusExtensionBus::choose(const MenuEntry& entry, Done done) {
  const MenuQuestion& question = entry.question;
  // Unlike call, a bad name is reported at once, before choose returns, so `done` must be ready to
  // run inside it.
  if (!isWellKnownName(question.extension)) {
    return done(ChooseFailure{common::open_failure::Reason::extensionUnreachable,
                              "\"" + question.extension + "\" is not a bus name", ""});
  }
  GVariant* parameters = g_variant_new("(uu@ay@aay)", question.kind, entry.index,
                                       g_variant_new_bytestring(question.target.c_str()),
                                       pathsVariant(question.selection));
  // Made on the thread's default context: the file manager's own loop
  // delivers the outcome, while nothing waits for it. The reply comes once
  // the open has completed.
  struct Choice {
    Done done;
    int* count;
  };
  g_dbus_connection_call(
      connection_.get(), question.extension.c_str(), common::extension_protocol::kObjectPath,
      common::extension_protocol::kInterface, "Choose", parameters, G_VARIANT_TYPE("()"),
      G_DBUS_CALL_FLAGS_NONE, static_cast<int>(callTimeout_.count()), cancellable_.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Choice> choice(static_cast<Choice*>(data));
        --*choice->count;
        g_autoptr(GError) error = nullptr;
        g_autoptr(GVariant) reply =
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        if (reply) return choice->done(std::nullopt);
        choice->done(chooseFailure(error));
      },
      new Choice{std::move(done), &choices_});
  // Raising the count after the call is in time, because GIO runs the callback from a main loop
  // and never from within the call.
  ++choices_;
}

void GDBusExtensionBus::pump(Clock::time_point deadline, const std::function<bool()>& settled) {
  // First handles whatever is ready without blocking, even when the deadline has already passed.
  while (g_main_context_iteration(context_.get(), FALSE)) {
  }
  while (!settled()) {
    // Rounded up so that 0.4 ms left waits 1 ms; rounding down would give 0 and return before the
    // deadline.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return;
    // The blocking iteration below has no time limit of its own; this timer wakes it at the
    // deadline if no reply does.
    g_autoptr(GSource) timer = g_timeout_source_new(static_cast<guint>(left.count()));
    g_source_set_callback(
        timer, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    // The source is destroyed below, by itself rather than by its id.
    (void)g_source_attach(timer, context_.get());
    g_main_context_iteration(context_.get(), TRUE);
    // When a reply came first the timer is still attached, and without this each round would leave
    // one behind to wake a later wait.
    g_source_destroy(timer);
  }
}

}  // namespace fm_host
