#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>

#include "common/write_all.h"
#include "launcher/system/main_queue.h"
#include "launcher/system/main_queue_linux.h"
#include "launcher/system/standard_error.h"

namespace launcher::system::standard_error {

using common::writeAll;

namespace {

constexpr size_t kQueuedLineLimit = 256;
constexpr size_t kQueuedByteLimit = 256 * 1024;
// At exit, how long the queue may still wait for a reader.
constexpr int kExitFlushMilliseconds = 100;

struct Queue {
  std::deque<std::string> lines;
  size_t bytes = 0;
  uint64_t dropped = 0;
  sd_event_source* watch = nullptr;
  bool exitFlushRegistered = false;
};

Queue& queue() {
  static Queue* q = new Queue;  // outlives every static destructor that might write
  return *q;
}

// Whether a write of at most kLineByteLimit goes through without waiting: a
// pipe reports writable when a whole page (PIPE_BUF) is free. A descriptor
// in error counts as ready: its write fails at once.
bool readyWithin(int milliseconds) {
  pollfd p{STDERR_FILENO, POLLOUT, 0};
  int r = 0;
  do {
    r = poll(&p, 1, milliseconds);
  } while (r < 0 && errno == EINTR);
  return r > 0;
}

void updateWatch();

// Writes what waits for as long as the descriptor is ready. A terminal or
// file that takes part of a line gets the rest at once.
void drain(int milliseconds = 0) {
  Queue& q = queue();
  while (!q.lines.empty() && readyWithin(milliseconds)) {
    // A line the descriptor refuses is gone: there is nowhere else to write it.
    (void)writeAll(STDERR_FILENO, q.lines.front());
    q.bytes -= q.lines.front().size();
    q.lines.pop_front();
  }
  if (q.lines.empty() && q.dropped > 0 && readyWithin(milliseconds)) {
    (void)writeAll(STDERR_FILENO, droppedLinesLine(q.dropped));  // as above
    q.dropped = 0;
  }
  updateWatch();
}

int onWritable(sd_event_source*, int, uint32_t, void*) {
  drain();
  return 0;
}

void updateWatch() {
  Queue& q = queue();
  bool waiting = !q.lines.empty() || q.dropped > 0;
  if (!q.watch) {
    if (!waiting) return;
    // Without a watch (a descriptor epoll refuses) the queue drains on later writes and at exit.
    if (sd_event_add_io(main_queue::eventLoop(), &q.watch, STDERR_FILENO, EPOLLOUT, onWritable,
                        nullptr) < 0) {
      q.watch = nullptr;
      return;
    }
  }
  // Fails only for a source of a loop that has ended, when nothing waits any more.
  (void)sd_event_source_set_enabled(q.watch, waiting ? SD_EVENT_ON : SD_EVENT_OFF);
}

void flushAtExit() {
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kExitFlushMilliseconds);
  Queue& q = queue();
  while (!q.lines.empty() || q.dropped > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    size_t before = q.lines.size() + (q.dropped > 0);
    drain(static_cast<int>(left.count()));
    if (q.lines.size() + (q.dropped > 0) == before) return;
  }
}

}  // namespace

void writeLine(std::string_view line) {
  std::string whole = lineAsWritten(line);
  // A standard error that cannot be written leaves no one to tell.
  if (!main_queue::isRunning()) {
    (void)writeAll(STDERR_FILENO, whole);
    return;
  }
  Queue& q = queue();
  if (q.lines.empty() && q.dropped == 0 && readyWithin(0)) {
    (void)writeAll(STDERR_FILENO, whole);
    return;
  }
  if (q.lines.size() >= kQueuedLineLimit || q.bytes + whole.size() > kQueuedByteLimit) {
    ++q.dropped;
  } else {
    q.bytes += whole.size();
    q.lines.push_back(std::move(whole));
  }
  if (!q.exitFlushRegistered) {
    q.exitFlushRegistered = true;
    std::atexit(flushAtExit);
  }
  drain();
}

}  // namespace launcher::system::standard_error
