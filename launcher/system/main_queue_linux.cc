#include "launcher/system/main_queue_linux.h"

#include <sys/signalfd.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <list>

#include "launcher/system/main_queue.h"

namespace launcher::system::main_queue {
namespace {

using Handler = std::function<void()>;

bool running = false;

// Handlers of readable descriptors, kept for the life of the process as
// their sources are.
std::list<Handler>& readableHandlers() {
  static std::list<Handler> handlers;
  return handlers;
}

// The async queue: one deferred source, on while handlers wait.
struct AsyncQueue {
  std::deque<Handler> handlers;
  sd_event_source* source = nullptr;
};

AsyncQueue& asyncQueue() {
  static AsyncQueue queue;
  return queue;
}

int dispatchReadable(sd_event_source*, int, uint32_t, void* data) {
  (*static_cast<Handler*>(data))();
  return 0;
}

using SignalHandler = std::function<void(int, pid_t)>;

std::list<SignalHandler>& signalHandlers() {
  static std::list<SignalHandler> handlers;
  return handlers;
}

int dispatchSignal(sd_event_source*, const signalfd_siginfo* info, void* data) {
  (*static_cast<SignalHandler*>(data))(info->ssi_code, static_cast<pid_t>(info->ssi_pid));
  return 0;
}

int dispatchAsync(sd_event_source* source, void*) {
  AsyncQueue& queue = asyncQueue();
  // Only those queued before this turn run now; what they queue waits for the next.
  size_t count = queue.handlers.size();
  for (size_t i = 0; i < count && !queue.handlers.empty(); ++i) {
    Handler handler = std::move(queue.handlers.front());
    queue.handlers.pop_front();
    handler();
  }
  // As in async(): only a loop that has ended refuses, and it calls nothing.
  if (queue.handlers.empty()) (void)sd_event_source_set_enabled(source, SD_EVENT_OFF);
  return 0;
}

}  // namespace

sd_event* eventLoop() {
  static sd_event* loop = [] {
    sd_event* made = nullptr;
    if (sd_event_default(&made) < 0) std::abort();  // out of memory or descriptors at start-up
    return made;
  }();
  return loop;
}

common::Result<void> watchReadable(int fd, Handler handler) {
  auto& handlers = readableHandlers();
  handlers.push_back(std::move(handler));
  int r = sd_event_add_io(eventLoop(), nullptr, fd, EPOLLIN, dispatchReadable, &handlers.back());
  if (r < 0) {
    handlers.pop_back();
    return common::SystemError{"sd_event_add_io", -r};
  }
  return {};
}

common::Result<void> watchSignal(int signal, SignalHandler handler) {
  auto& handlers = signalHandlers();
  handlers.push_back(std::move(handler));
  int r = sd_event_add_signal(eventLoop(), nullptr, signal, dispatchSignal, &handlers.back());
  if (r < 0) {
    handlers.pop_back();
    return common::SystemError{"sd_event_add_signal", -r};
  }
  return {};
}

void async(Handler handler) {
  AsyncQueue& queue = asyncQueue();
  if (!queue.source && sd_event_add_defer(eventLoop(), &queue.source, dispatchAsync, nullptr) < 0) {
    std::abort();  // a deferred source needs only memory
  }
  queue.handlers.push_back(std::move(handler));
  // Fails only for a source of a loop that has ended, when nothing runs any more.
  (void)sd_event_source_set_enabled(queue.source, SD_EVENT_ON);
}

bool isRunning() { return running; }

common::SystemError runForever() {
  running = true;
  // The loop is never quit: it returns only on an error.
  return {"sd_event_loop", -sd_event_loop(eventLoop())};
}

common::SystemError runForeverPolling(std::chrono::milliseconds interval, Handler handler) {
  running = true;
  for (;;) {
    // A signal interrupts the wait, so that a flag it sets is seen at once.
    // An error comes back at once on every call: going on would spin.
    int r = sd_event_run(eventLoop(), static_cast<uint64_t>(interval.count()) * 1000);
    if (r < 0) return {"sd_event_run", -r};
    handler();
  }
}

}  // namespace launcher::system::main_queue
