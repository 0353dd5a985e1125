#include <gio/gio.h>

#include <atomic>
#include <memory>

#include "fernwatch/url_opening.h"

namespace fernwatch::url_opening {
namespace {

std::atomic<int> outstanding{0};
std::atomic<int> started{0};
std::atomic<int> failed{0};

thread_local OutcomeWatch* innermostWatch = nullptr;

struct OpenRequest {
  OpenCompletion completion;
  std::optional<std::string> handlerIdentifier;
  URL url;
  OutcomeWatch::Report report;
  // Launched through the scheme's handler itself, or, when the scheme has
  // none, through GIO's own search.
  bool throughHandler = false;
};

// The desktop-file id of a handler, without ".desktop".
std::optional<std::string> handlerIdentifier(GAppInfo* handler) {
  const char* id = handler ? g_app_info_get_id(handler) : nullptr;
  if (!id) return std::nullopt;
  std::string_view text = id;
  if (text.ends_with(".desktop")) text.remove_suffix(8);
  return std::string(text);
}

void onLaunched(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<OpenRequest> request(static_cast<OpenRequest*>(data));
  g_autoptr(GError) error = nullptr;
  std::optional<OpenError> openError;
  bool launched = request->throughHandler
                      ? g_app_info_launch_uris_finish(G_APP_INFO(source), result, &error)
                      : g_app_info_launch_default_for_uri_finish(result, &error);
  if (!launched) {
    ++failed;
    // GIO says "Operation not supported" when no handler is registered.
    openError = OpenError{error && error->message ? error->message : "Unknown error",
                          !request->handlerIdentifier ||
                              g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED)};
  }
  if (openError) {
    request->completion(std::nullopt, openError);
  } else {
    request->completion(RunningApplication{request->handlerIdentifier}, std::nullopt);
  }
  --outstanding;
  if (request->report) request->report(request->url, openError);
}

}  // namespace

void useLocalFileSystemOnly() {
  // GIO reads the variable once, when the process's file system is first
  // asked for, and keeps what it chose; it is put back at once so that the
  // handlers started later do not inherit it.
  constexpr const char* kVariable = "GIO_USE_VFS";
  const char* before = g_getenv(kVariable);
  std::optional<std::string> saved;
  if (before) saved = before;
  g_setenv(kVariable, "local", TRUE);
  (void)g_vfs_get_default();
  if (saved) {
    g_setenv(kVariable, saved->c_str(), TRUE);
  } else {
    g_unsetenv(kVariable);
  }
}

OutcomeWatch::OutcomeWatch(Report report) : report_(std::move(report)), outer_(innermostWatch) {
  innermostWatch = this;
}

// Watches must end in the reverse order of their creation, on the thread that made them, or the
// chain would point at the wrong watch.
OutcomeWatch::~OutcomeWatch() { innermostWatch = outer_; }

void openURL(const URL& url, const OpenConfiguration&, OpenCompletion completion) {
  ++outstanding;
  ++started;
  const std::string& text = url.absoluteString();
  OutcomeWatch::Report report;
  if (innermostWatch) {
    ++innermostWatch->requests_;
    report = innermostWatch->report_;
  }
  // The handler is looked up once, here: the launch uses it and the report
  // names it. Looking it up reads and parses its desktop file, so the launch
  // is not left to look it up a second time.
  const char* scheme = g_uri_peek_scheme(text.c_str());
  g_autoptr(GAppInfo) handler = scheme ? g_app_info_get_default_for_uri_scheme(scheme) : nullptr;
  auto* request = new OpenRequest{std::move(completion), handlerIdentifier(handler), url,
                                  std::move(report), handler != nullptr};
  if (!handler) {
    // GIO words the failure (and would find a handler through a virtual
    // file system, should one serve the scheme).
    g_app_info_launch_default_for_uri_async(text.c_str(), nullptr, nullptr, onLaunched, request);
    return;
  }
  GList uris{const_cast<char*>(text.c_str()), nullptr, nullptr};
  g_app_info_launch_uris_async(handler, &uris, nullptr, nullptr, onLaunched, request);
}

int outstandingOpenRequests() { return outstanding.load(); }

int startedOpenRequests() { return started.load(); }

int failedOpenRequests() { return failed.load(); }

}  // namespace fernwatch::url_opening
