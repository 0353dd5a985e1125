#include "launcher/system/main_queue_linux.h"

#include <ell/idle.h>
#include <ell/io.h>
#include <ell/main.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <list>

#include "launcher/system/main_queue.h"

namespace launcher::system::main_queue {
namespace {

using Handler = std::function<void()>;

bool running = false;

// Handlers of readable descriptors, kept for the life of the process as
// their watches are.
std::list<Handler>& readableHandlers() {
  static std::list<Handler> handlers;
  return handlers;
}

// The async queue: one idle source, present while handlers wait.
struct AsyncQueue {
  std::deque<Handler> handlers;
  l_idle* idle = nullptr;
};

AsyncQueue& asyncQueue() {
  static AsyncQueue queue;
  return queue;
}

bool dispatchReadable(l_io*, void* data) {
  (*static_cast<Handler*>(data))();
  return true;
}

// A hang-up or error on the descriptor ends its watch: the handler hears of
// it as of a readable descriptor, once (its read then tells what happened).
void dispatchHangUp(l_io*, void* data) { (*static_cast<Handler*>(data))(); }

void dispatchAsync(l_idle* idle, void*) {
  AsyncQueue& queue = asyncQueue();
  // Only those queued before this turn run now; what they queue waits for
  // the next. (An idle made during this turn would run in it: the loop
  // visits idles added while it dispatches them, so there is one idle only.)
  size_t count = queue.handlers.size();
  for (size_t i = 0; i < count && !queue.handlers.empty(); ++i) {
    Handler handler = std::move(queue.handlers.front());
    queue.handlers.pop_front();
    handler();
  }
  if (queue.handlers.empty()) {
    l_idle_remove(idle);
    queue.idle = nullptr;
  }
}

}  // namespace

void initialize() {
  static bool made = [] {
    if (!l_main_init()) std::abort();  // out of memory or descriptors at start-up
    return true;
  }();
  (void)made;
}

common::Result<void> watchReadable(int fd, Handler handler) {
  initialize();
  errno = 0;
  l_io* io = l_io_new(fd);
  if (!io) return common::SystemError{"l_io_new", errno != 0 ? errno : EINVAL};
  auto& handlers = readableHandlers();
  handlers.push_back(std::move(handler));
  // Both fail only for a watch that is not one, and this one was just made.
  (void)l_io_set_read_handler(io, dispatchReadable, &handlers.back(), nullptr);
  (void)l_io_set_disconnect_handler(io, dispatchHangUp, &handlers.back(), nullptr);
  return {};
}

common::Result<void> watchSignal(int signal, std::function<void(int code, pid_t sender)> handler) {
  sigset_t one;
  (void)sigemptyset(&one);
  // Fails only for an invalid signal, which signalfd then refuses.
  (void)sigaddset(&one, signal);
  int fd = signalfd(-1, &one, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd < 0) return common::SystemError{"signalfd", errno};
  common::Result<void> watched = watchReadable(fd, [fd, handler = std::move(handler)] {
    // One arrival per turn, as the loop serves every other source.
    signalfd_siginfo info{};
    if (read(fd, &info, sizeof info) != sizeof info) return;
    handler(static_cast<int>(info.ssi_code), static_cast<pid_t>(info.ssi_pid));
  });
  if (!watched) (void)close(fd);  // the watch's failure is the one to report
  return watched;
}

void async(Handler handler) {
  initialize();
  AsyncQueue& queue = asyncQueue();
  queue.handlers.push_back(std::move(handler));
  if (!queue.idle) {
    queue.idle = l_idle_create(dispatchAsync, nullptr, nullptr);
    if (!queue.idle) std::abort();  // an idle source needs only memory
  }
}

bool isRunning() { return running; }

common::Result<void> serveOneTurn(int milliseconds) {
  initialize();
  // The wait is made here, on an epoll set of our own that holds ELL's: its
  // turn ignores a failed wait, and a loop that cannot wait would spin. This
  // wait takes no event from ELL's set (some of its watches are one-shot).
  static int waitSet = -1;
  if (waitSet < 0) {
    int made = epoll_create1(EPOLL_CLOEXEC);
    if (made < 0) return common::SystemError{"epoll_create1", errno};
    epoll_event loop{};
    loop.events = EPOLLIN;
    if (epoll_ctl(made, EPOLL_CTL_ADD, l_main_get_epoll_fd(), &loop) != 0) {
      common::SystemError error{"epoll_ctl", errno};
      (void)close(made);  // the watch's failure is the one to report
      return error;
    }
    waitSet = made;
  }
  if (l_main_prepare() == 0) milliseconds = 0;
  epoll_event event{};
  if (epoll_wait(waitSet, &event, 1, milliseconds) < 0 && errno != EINTR) {
    return common::SystemError{"epoll_wait", errno};
  }
  l_main_iterate(0);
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
