/*
 * Opens URLs through GIO and counts how the opens went. openURL packs the completion, the
 * handler's id, the URL and the innermost watch's report into a heap OpenRequest, which travels as
 * the callback's data. onLaunched takes it back and runs the completion, then the report. The
 * counters are shared by the whole process, while the chain of watches belongs to one thread.
 */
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
  // The URL and the report are copies, since the caller's URL and the watch may both be gone when
  // the launch ends.
  URL url;
  OutcomeWatch::Report report;
};

// The desktop-file id of the default handler of the scheme, without ".desktop".
std::optional<std::string> handlerIdentifier(const char* scheme) {
  if (!scheme) return std::nullopt;
  g_autoptr(GAppInfo) handler = g_app_info_get_default_for_uri_scheme(scheme);
  const char* id = handler ? g_app_info_get_id(handler) : nullptr;
  if (!id) return std::nullopt;
  std::string_view text = id;
  // Eight is the length of ".desktop": "viewer.desktop" becomes "viewer".
  if (text.ends_with(".desktop")) text.remove_suffix(8);
  return std::string(text);
}

void onLaunched(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<OpenRequest> request(static_cast<OpenRequest*>(data));
  g_autoptr(GError) error = nullptr;
  std::optional<OpenError> openError;
  if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
    // Counted before the completion runs, so a completion that reads failedOpenRequests finds its
    // own failure included.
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
  // Lowered only after the completion returns, so the request still counts as outstanding while
  // its completion runs.
  --outstanding;
  if (request->report) request->report(request->url, openError);
}

}  // namespace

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
  // The handler is looked up here, before the launch, so that the report
  // names the application that the launch below uses.
  auto* request =
      new OpenRequest{std::move(completion), handlerIdentifier(g_uri_peek_scheme(text.c_str())),
                      url, std::move(report)};
  // From here onLaunched owns the request and frees it.
  g_app_info_launch_default_for_uri_async(text.c_str(), nullptr, nullptr, onLaunched, request);
}

int outstandingOpenRequests() { return outstanding.load(); }

int startedOpenRequests() { return started.load(); }

int failedOpenRequests() { return failed.load(); }

}  // namespace fernwatch::url_opening
