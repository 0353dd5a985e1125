/*
 * Shows notifications through the desktop's notification service over D-Bus. An add request runs
 * as a chain of asynchronous steps: GetCapabilities, the choice of presentation options, then
 * Notify, whose outcome goes to the caller's completion. A heap-allocated Pending carries the
 * request, the completion and a reference to the center along that chain. The application's
 * identity is worked out once, when the shared center is first asked for, and goes into each
 * Notify call. Without a bus connection, the saved connection error is the answer to an add
 * request.
 */
#include "platform/user_notifications_linux.h"

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <type_traits>

#include "platform/main_queue.h"
#include "platform/session_bus_linux.h"

namespace platform {
namespace freedesktop {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kFallbackIdentifier = "com.zephrane.app";
constexpr const char* kDefaultSoundName = "message-new-instant";
// The type matters as much as the number: uint8_t selects the byte alternative of HintValue, which
// toVariant sends as a D-Bus byte.
constexpr uint8_t kUrgencyNormal = 1;
// How long a call waits for the service's answer (GLib's own default is
// 25 s). A healthy service answers at once, as it only queues the bubble; one
// that has not answered by then counts as failed, so that the failure is
// reported while the notification is still current.
constexpr int kCallTimeoutMilliseconds = 10000;

// D-Bus strings must be valid UTF-8; names read from disk need not be.
std::string validUTF8(const std::string& text) {
  // A zero byte also fails this check and is replaced like any invalid byte, so the result holds
  // none and c_str() later passes the text whole.
  if (g_utf8_validate_len(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string result(valid);
  g_free(valid);
  return result;
}

std::string markupEscaped(const std::string& text) {
  // Needs valid UTF-8, so validUTF8 has to run first. For example, "a < b" becomes "a &lt; b".
  gchar* escaped = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
  std::string result(escaped);
  g_free(escaped);
  return result;
}

std::optional<std::string> nonEmptyText(const std::optional<Bundle>& bundle, const char* key) {
  if (!bundle) return std::nullopt;
  const PlistValue* value = bundle->objectForInfoDictionaryKey(key);
  // A missing key, a value that is not text and an empty text all count as none, so that the
  // caller moves on to its next source for the name.
  if (!value || !value->asString() || value->asString()->empty()) return std::nullopt;
  return *value->asString();
}

}  // namespace

ApplicationIdentity applicationIdentity(const FileURL& bundleURL,
                                        const std::optional<Bundle>& bundle) {
  ApplicationIdentity identity;
  if (auto name = nonEmptyText(bundle, "CFBundleDisplayName")) {
    identity.name = *name;
  } else if (auto name = nonEmptyText(bundle, "CFBundleName")) {
    identity.name = *name;
  } else {
    const std::string& path = bundleURL.path();
    // For "/opt/Foo.app" the last slash is at 4, so the name starts at 5 as "Foo.app" and loses
    // its last four characters to become "Foo". Without a slash, npos + 1 wraps to 0 and the whole
    // path is kept.
    identity.name = path.substr(path.rfind('/') + 1);
    if (identity.name.ends_with(".app")) identity.name.resize(identity.name.size() - 4);
  }
  identity.name = validUTF8(identity.name);
  auto identifier = bundle ? bundle->bundleIdentifier() : std::nullopt;
  identity.desktopEntry = validUTF8(identifier ? *identifier : kFallbackIdentifier);
  return identity;
}

NotifyArguments notifyArguments(const ApplicationIdentity& identity,
                                const NotificationRequest& request, PresentationOptions options,
                                bool bodyMarkup) {
  NotifyArguments arguments;
  arguments.appName = identity.name;
  arguments.summary = validUTF8(request.content.title);
  arguments.body = validUTF8(request.content.body);
  if (bodyMarkup) arguments.body = markupEscaped(arguments.body);
  arguments.hints["desktop-entry"] = identity.desktopEntry;
  arguments.hints["urgency"] = kUrgencyNormal;
  // Sound takes both a sound in the request and the delegate's consent. Exactly one of the two
  // sound hints is set, and this is the one use made of the options.
  if (request.content.sound && (options & kPresentationOptionSound)) {
    arguments.hints["sound-name"] = std::string(kDefaultSoundName);
  } else {
    arguments.hints["suppress-sound"] = true;
  }
  return arguments;
}

namespace {

GVariant* toVariant(const NotifyArguments& a) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  for (const std::string& action : a.actions) g_variant_builder_add(&actions, "s", action.c_str());
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  for (const auto& [name, value] : a.hints) {
    GVariant* v = std::visit(
        [](const auto& x) -> GVariant* {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, std::string>) {
            return g_variant_new_string(x.c_str());
          } else if constexpr (std::is_same_v<T, bool>) {
            return g_variant_new_boolean(x);
          } else {
            return g_variant_new_byte(x);
          }
        },
        value);
    g_variant_builder_add(&hints, "{sv}", name.c_str(), v);
  }
  // The builders are passed by address and ended by g_variant_new, so they need no clearing. The
  // result is a floating reference, which g_dbus_connection_call takes over; the caller must not
  // release it.
  return g_variant_new("(susssasa{sv}i)", a.appName.c_str(), a.replacesId, a.appIcon.c_str(),
                       a.summary.c_str(), a.body.c_str(), &actions, &hints, a.expireTimeout);
}

std::string takeMessage(GError* error) {
  std::string message = error->message;
  g_error_free(error);
  return message;
}

// Must be owned by a shared_ptr, since addNotificationRequest calls shared_from_this.
class Center final : public UserNotificationCenter, public std::enable_shared_from_this<Center> {
 public:
  Center(GDBusConnection* bus, std::string busError, ApplicationIdentity identity)
      : bus_(bus), busError_(std::move(busError)), identity_(std::move(identity)) {}

  void setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate) override {
    delegate_ = std::move(delegate);
  }

  // The service has no authorization step: the application counts as authorized.
  void getNotificationSettings(SettingsHandler completionHandler) override {
    main_queue::async([handler = std::move(completionHandler)] {
      handler(NotificationSettings{kAuthorizationStatusAuthorized});
    });
  }

  void requestAuthorization(AuthorizationOptions, AuthorizationHandler completionHandler) override {
    main_queue::async([handler = std::move(completionHandler)] { handler(true, std::nullopt); });
  }

  // Asks the service whether it reads bodies as markup, lets the delegate
  // answer the presentation options, then calls Notify; every step is an
  // asynchronous call whose answer arrives on the main context.
  void addNotificationRequest(NotificationRequest request, AddCompletion completion) override {
    // The failure goes through the main queue, so the completion runs after this method has
    // returned, as it does when the service answers.
    if (!bus_) {
      main_queue::async([completion = std::move(completion), error = busError_] {
        completion(NotificationError{error});
      });
      return;
    }
    // Pending keeps the center alive while the call is under way. Its ownership passes to
    // onCapabilities, which GIO calls once whether the call succeeds, fails or times out.
    auto* pending = new Pending{shared_from_this(), std::move(request), std::move(completion)};
    g_dbus_connection_call(bus_, kService, kPath, kService, "GetCapabilities", nullptr,
                           G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMilliseconds,
                           nullptr, onCapabilities, pending);
  }

 private:
  struct Pending {
    std::shared_ptr<Center> center;
    NotificationRequest request;
    AddCompletion completion;
  };

  static void onCapabilities(GObject* source, GAsyncResult* result, gpointer data) {
    // Shared ownership lets the delegate keep the present callback and call it after this function
    // has returned; Notify is not sent before that.
    std::shared_ptr<Pending> pending(static_cast<Pending*>(data));
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    // A service that cannot tell gets an escaped body: shown literally
    // either way, at worst with its entities visible.
    bool bodyMarkup = true;
    if (reply) {
      const gchar** capabilities = nullptr;
      // This format allocates the array but borrows its strings from the reply. So the array alone
      // is freed, and the reply must be held until the search is done.
      g_variant_get(reply, "(^a&s)", &capabilities);
      bodyMarkup = capabilities && g_strv_contains(capabilities, "body-markup");
      g_free(capabilities);
      g_variant_unref(reply);
    }
    Center& center = *pending->center;
    auto present = [pending, bodyMarkup](PresentationOptions options) {
      pending->center->notify(pending, options, bodyMarkup);
    };
    if (auto delegate = center.delegate_.lock()) {
      delegate->userNotificationCenterWillPresentNotification(
          center, Notification{pending->request}, present);
    } else {
      // With no delegate the notification is still sent, but silently, as no sound option is set.
      present(0);
    }
  }

  void notify(const std::shared_ptr<Pending>& pending, PresentationOptions options,
              bool bodyMarkup) {
    NotifyArguments arguments = notifyArguments(identity_, pending->request, options, bodyMarkup);
    // The completion is copied to the heap for onNotified, which frees it on both of its paths and
    // has no need of the center.
    g_dbus_connection_call(bus_, kService, kPath, kService, "Notify", toVariant(arguments),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMilliseconds,
                           nullptr, onNotified, new AddCompletion(pending->completion));
  }

  static void onNotified(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<AddCompletion> completion(static_cast<AddCompletion*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
      (*completion)(NotificationError{takeMessage(error)});
      return;
    }
    g_variant_unref(reply);
    (*completion)(std::nullopt);
  }

  // Borrowed from sessionBus(), which keeps the reference for the life of the process; null when
  // no bus could be reached.
  GDBusConnection* bus_;
  std::string busError_;
  ApplicationIdentity identity_;
  std::weak_ptr<UserNotificationCenterDelegate> delegate_;
};

}  // namespace
}  // namespace freedesktop

std::shared_ptr<UserNotificationCenter> UserNotificationCenter::currentNotificationCenter() {
  // Built on the first call and shared from then on. That call may block while the session bus is
  // connected, and it yields a center even if the connection fails.
  static const std::shared_ptr<UserNotificationCenter> center = [] {
    // The application is the bundle that holds the running executable.
    FileURL bundleURL = Bundle::runningExecutableBundleURL().value_or(FileURL::fromPath(""));
    const SessionBus& bus = sessionBus();
    return std::make_shared<freedesktop::Center>(
        bus.connection, bus.error,
        freedesktop::applicationIdentity(bundleURL, Bundle::atURL(bundleURL)));
  }();
  return center;
}

}  // namespace platform
