#include "launcher/system/main_queue_linux.h"

#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <list>

#include "common/scoped_fd.h"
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

// A hang-up or error on the descriptor reaches the handler as readability
// does: its read then tells what happened.
int dispatchReadable(sd_event_source*, int, uint32_t, void* data) {
  (*static_cast<Handler*>(data))();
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

common::Result<void> watchSignal(int signal, std::function<void(int code, pid_t sender)> handler) {
  sigset_t one;
  (void)sigemptyset(&one);
  // Fails only for an invalid signal, which signalfd then refuses.
  (void)sigaddset(&one, signal);
  common::ScopedFD owned(signalfd(-1, &one, SFD_NONBLOCK | SFD_CLOEXEC));
  if (!owned.isValid()) return common::SystemError{"signalfd", errno};
  int fd = owned.get();
  common::Result<void> watched = watchReadable(fd, [fd, handler = std::move(handler)] {
    // One arrival per turn, as the loop serves every other source.
    signalfd_siginfo info{};
    if (read(fd, &info, sizeof info) != sizeof info) return;
    handler(static_cast<int>(info.ssi_code), static_cast<pid_t>(info.ssi_pid));
  });
  // The watch holds the descriptor from now on; else its failure is the one to report.
  if (watched) (void)owned.release();
  return watched;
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

common::Result<void> serveOneTurn(int milliseconds) {
  sd_event* loop = eventLoop();
  // The wait is made here, on an epoll set of our own that holds the loop's,
  // so that a wait that fails is this process's to see, once: the loop then
  // only collects what is ready, without waiting.
  static int waitSet = -1;
  if (waitSet < 0) {
    common::ScopedFD made(epoll_create1(EPOLL_CLOEXEC));
    if (!made.isValid()) return common::SystemError{"epoll_create1", errno};
    epoll_event inner{};
    inner.events = EPOLLIN;
    if (epoll_ctl(made.get(), EPOLL_CTL_ADD, sd_event_get_fd(loop), &inner) != 0) {
      return common::SystemError{"epoll_ctl", errno};
    }
    waitSet = made.release();
  }
  int r = sd_event_prepare(loop);
  if (r == 0) {
    epoll_event event{};
    if (epoll_wait(waitSet, &event, 1, milliseconds) < 0 && errno != EINTR) {
      return common::SystemError{"epoll_wait", errno};
    }
    r = sd_event_wait(loop, 0);
    if (r < 0) return common::SystemError{"sd_event_wait", -r};
  } else if (r < 0) {
    return common::SystemError{"sd_event_prepare", -r};
  }
  if (r > 0) {
    r = sd_event_dispatch(loop);
    if (r < 0) return common::SystemError{"sd_event_dispatch", -r};
  }
  return {};
}

common::SystemError runForever() {
  running = true;
  // The loop is never quit: it returns only on an error.
  for (;;) {
    common::Result<void> served = serveOneTurn(-1);
    if (!served) return served.error();
  }
}

common::SystemError runForeverPolling(std::chrono::milliseconds interval, Handler handler) {
  running = true;
  for (;;) {
    // A signal interrupts the wait, so that a flag it sets is seen at once.
    // An error comes back at once on every call: going on would spin.
    common::Result<void> served = serveOneTurn(static_cast<int>(interval.count()));
    if (!served) return served.error();
    handler();
  }
}

}  // namespace launcher::system::main_queue
